#pragma once

#include "lookups/tfrmloc_produto_servidor.h"
#include "manufacturing/fabricacao.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace valdoria {
class Prompts;
}

namespace valdoria::manufacturing {

// "Fabricação": a product made here from its ingredients. The product and each ingredient are
// typed by code or picked in the server locator; F2 records the whole production, Esc leaves.
class TfrmFabricacao : public QDialog {
    Q_OBJECT
public:
    // `localizar` opens the server product locator (empty code: nothing chosen); `imprimirPedido`
    // prints the production order as a management report.
    TfrmFabricacao(Fabricacao& fabricacao, Prompts& prompts, std::function<lookups::ProdutoLocalizado()> localizar,
                   std::function<bool(const QString& titulo, const QStringList& linhas)> imprimirPedido,
                   QWidget* parent = nullptr);

    QLineEdit* edProduto() const { return edProduto_; }
    QLineEdit* edQuantidade() const { return edQuantidade_; }
    QLineEdit* edInsumo() const { return edInsumo_; }
    QLineEdit* edQtdeUnidade() const { return edQtdeUnidade_; }
    QTableWidget* grid() const { return grid_; }
    const Producao& producao() const { return producao_; }

    void produtoDigitado();
    void quantidadeAlterada();
    void insumoDigitado();
    void gravarInsumo();
    void excluir();
    bool gravar();   // F2

private:
    void usarProduto(const QString& codigo, const QString& nome, const QString& unidade, Decimal valor);
    void usarInsumo(const ProdutoFabricacao& p, Decimal valor);
    void preencherGrid();
    void erro(const QString& texto);

    Fabricacao& fabricacao_;
    Prompts& prompts_;
    std::function<lookups::ProdutoLocalizado()> localizar_;
    std::function<bool(const QString&, const QStringList&)> imprimirPedido_;
    Producao producao_;
    std::optional<ProdutoFabricacao> insumo_;
    Decimal valorInsumo_;
    QLineEdit* edProduto_ = nullptr;
    QLabel* lbProduto_ = nullptr;
    QLineEdit* edQuantidade_ = nullptr;
    QLineEdit* edInsumo_ = nullptr;
    QLabel* lbInsumo_ = nullptr;
    QLineEdit* edQtdeUnidade_ = nullptr;
    QLineEdit* edQtdeTotal_ = nullptr;
    QTableWidget* grid_ = nullptr;
};

} // namespace valdoria::manufacturing
