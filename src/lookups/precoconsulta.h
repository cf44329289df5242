#pragma once

// "Consulta de Preço" (F6 of the sales screen) and its stock window: what a product costs now and
// how much of it is left, without touching the open coupon.

#include "platform/decimal.h"
#include "platform/resultado.h"

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;

namespace valdoria::data { class Database; }

namespace valdoria::lookups {

// The product as the counter's lookup left it: price after price table and promotion.
struct ProdutoConsultado {
    int codigo = 0;
    QString descricao;
    QString unidade;
    Decimal unitario;
    Decimal estoque;           // ESTOQUE.ESTOQUE
    bool promocao = false;
};

enum class ResultadoConsulta { Encontrado, NaoEncontrado, Desistiu };

struct RespostaConsulta {
    ResultadoConsulta resultado = ResultadoConsulta::NaoEncontrado;
    ProdutoConsultado produto;
};

// LocalizarProdutoVenda of the sales screen, with all its windows and questions.
using LocalizarProdutoVenda = std::function<RespostaConsulta(const QString& entrada)>;

// The stock still on the shelf: the product's stock less what coupons not yet taken by the back
// office sold on valid lines. A cancelled line never left the shelf, so it is not counted either way.
Resultado<Decimal> estoqueDisponivel(data::Database& local, int codigoProduto, Decimal estoque);
// "Atualizado em: <date> às <time>" of the last catalogue load.
QString textoAtualizacaoCarga(data::Database& local);

class TfrmEstoque_consulta : public QDialog {
public:
    TfrmEstoque_consulta(const QString& quantidade, const QString& status, QWidget* parent = nullptr);
    QLabel* lb_quantidade() const { return lb_quantidade_; }
    QLabel* lb_status() const { return lb_status_; }

private:
    QLabel* lb_quantidade_ = nullptr;
    QLabel* lb_status_ = nullptr;
};

class TfrmPreco_consulta : public QDialog {
public:
    TfrmPreco_consulta(LocalizarProdutoVenda localizar, data::Database& local, bool telaCheia, QWidget* parent = nullptr);

    QLineEdit* ed_produto() const { return ed_produto_; }
    QLabel* lb_nome() const { return lb_nome_; }
    QLabel* lb_preco() const { return lb_preco_; }
    QLabel* lb_promocao() const { return lb_promocao_; }
    QLabel* lb_titulo() const { return lb_titulo_; }
    QLabel* lb_status() const { return lb_status_; }

    // Enter in the product field.
    void consultar();
    // Menu "Estoque" (F2): the stock window of the product shown; the window's text, empty when
    // nothing is shown.
    QString textoEstoque() const;
    void Estoque();
    // The not-found title stays this long (ms) before the window returns to its caption.
    int pausaNaoEncontrado = 1500;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    LocalizarProdutoVenda localizar_;
    data::Database& local_;
    ProdutoConsultado produto_;
    QLineEdit* ed_produto_ = nullptr;
    QLabel* lb_titulo_ = nullptr;
    QLabel* lb_nome_ = nullptr;
    QLabel* lb_preco_ = nullptr;
    QLabel* lb_promocao_ = nullptr;
    QLabel* lb_status_ = nullptr;
};

} // namespace valdoria::lookups
