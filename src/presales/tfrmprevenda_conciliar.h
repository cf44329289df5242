#pragma once

#include "presales/conciliacao.h"

#include <QDialog>

class QLabel;
class QTableWidget;

namespace valdoria {
class Prompts;
}

namespace valdoria::presales {

// "Pre-Venda - Conciliação": the customers and the lines of the marked pre-sales, to be joined
// into one new pre-sale. Ticking a customer unticks the others; editing a quantity recomputes the
// line's total. "&Ok" records it on the server (PreVendas::conciliar) and closes with the new
// pre-sale's code.
class TfrmPrevenda_conciliar : public QDialog {
    Q_OBJECT
public:
    TfrmPrevenda_conciliar(Conciliacao conciliacao, PreVendas& preVendas, Prompts& prompts, QWidget* parent = nullptr);

    const QString& novaPreVenda() const { return novaPreVenda_; }
    const Conciliacao& conciliacao() const { return c_; }

    QTableWidget* gridClientes() const { return gridClientes_; }
    QTableWidget* gridItens() const { return gridItens_; }
    QLabel* lb_qtde() const { return lb_qtde_; }
    QLabel* lb_total() const { return lb_total_; }

    // Column of the items grid with the editable quantity.
    static constexpr int ColunaQtde = 3;

    void ok();   // "&Ok"

private:
    void preencherClientes();
    void preencherItens();
    void mostrarTotais();
    void clienteMudou(int linha);
    void itemMudou(int linha, int coluna);

    Conciliacao c_;
    PreVendas& preVendas_;
    Prompts& prompts_;
    QString novaPreVenda_;
    QTableWidget* gridClientes_ = nullptr;
    QTableWidget* gridItens_ = nullptr;
    QLabel* lb_qtde_ = nullptr;
    QLabel* lb_total_ = nullptr;
};

} // namespace valdoria::presales
