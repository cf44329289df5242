#pragma once

#include "lookups/catalogo.h"

#include <QDialog>

class QTableWidget;

namespace valdoria::lookups {

// "Pesquisa | Tabela": the operator picks the price table of the item being sold. The standard
// price ("PADRÃO") and Esc both give an empty table code.
class TfrmPequisaTabela : public QDialog {
    Q_OBJECT
public:
    TfrmPequisaTabela(CatalogoProdutos& catalogo, int codigoProduto, QWidget* parent = nullptr);

    const QString& tabelaEscolhida() const { return tabela_; }
    QTableWidget* lista() const { return lista_; }

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void confirmar();

    std::vector<TabelaProduto> tabelas_;
    QString tabela_;
    QTableWidget* lista_ = nullptr;
};

} // namespace valdoria::lookups
