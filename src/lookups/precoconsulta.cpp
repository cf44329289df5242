/*
 * Builds the price-check window and its stock popup. The operator types a barcode, code or name,
 * and the sales screen's lookup, injected as localizar_, resolves it; the window then shows the
 * product's name, price and promotion flag. F2 opens a small modal window. Its quantity comes from
 * estoqueDisponivel, which takes the stock the lookup reported and subtracts the quantities sold
 * on coupons with ex = 0 on lines that are not cancelled. Its status line is the last catalogue
 * load read from config. produto_ and lb_nome_ carry the shown product from consultar to the stock
 * path, and an empty name makes that path do nothing.
 */
#include "lookups/precoconsulta.h"

#include "data/consulta.h"
#include "data/database.h"
#include "fiscal/texto.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QThread>
#include <QVBoxLayout>

namespace valdoria::lookups {

// Worked example: stock 10, valid lines of 3 and 2 on coupons with ex = 0, and a cancelled line of
// 4 give a sum of 5 and a result of 5. A failing query returns failure with the driver's message,
// and textoEstoque turns that into an empty quantity.
Resultado<Decimal> estoqueDisponivel(data::Database& local, int codigoProduto, Decimal estoque)
{
    QSqlQuery q(local.handle());
    QString erro;
    if (!data::executar(q, QStringLiteral("select\n"
                                          "sum(qtde) as total_vendido from cupom_item, cupom\n"
                                          "  where cupom_item.cod_cupom = cupom.codigo\n"
                                          "  and cupom.ex = 0\n"
                                          "  and cupom_item.cancelado = 0\n"
                                          "  and cupom_item.cod_produto = ?"),
                        {codigoProduto}, &erro))
        return Resultado<Decimal>::falha(erro);
    // With no matching lines, sum() gives one row holding null, so the subtraction falls back to a
    // default-constructed Decimal instead of converting a null value.
    const Decimal vendido = q.next() && !q.value(0).isNull() ? data::decimalDe(q.value(0)) : Decimal();
    return Resultado<Decimal>::ok(estoque - vendido);
}

// If the query fails or config has no row with codigo 0, only the bare prefix is returned, so the
// stock window still has a status line.
QString textoAtualizacaoCarga(data::Database& local)
{
    QSqlQuery q(local.handle());
    if (!data::executar(q, QStringLiteral("select carga_data, carga_hora from config where codigo = 0"), {}) || !q.next())
        return QStringLiteral("Atualizado em: ");
    return QStringLiteral("Atualizado em: ") + q.value(0).toString().trimmed() + QStringLiteral(" às ")
        + q.value(1).toString().trimmed();
}

// The quantity label is centred, large and takes the layout's stretch; Fechar closes through
// reject, just like Esc.
TfrmEstoque_consulta::TfrmEstoque_consulta(const QString& quantidade, const QString& status, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Estoque"));
    resize(500, 250);
    auto* raiz = new QVBoxLayout(this);
    lb_quantidade_ = new QLabel(quantidade, this);
    lb_quantidade_->setAlignment(Qt::AlignCenter);
    lb_quantidade_->setStyleSheet(QStringLiteral("font-size: 36px; font-weight: bold;"));
    raiz->addWidget(lb_quantidade_, 1);
    lb_status_ = new QLabel(status, this);
    raiz->addWidget(lb_status_);
    auto* fechar = new QPushButton(QStringLiteral("Fechar"), this);
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    raiz->addWidget(fechar);
}

// localizar_ must be callable, which the assert checks. In full-screen mode the window is made
// frameless and moved to the top-left without an explicit size. Otherwise it is sized to 1024x768
// first, so that rect() is right when it is centred on the primary screen.
TfrmPreco_consulta::TfrmPreco_consulta(LocalizarProdutoVenda localizar, data::Database& local, bool telaCheia,
                                       QWidget* parent)
    : QDialog(parent), localizar_(std::move(localizar)), local_(local)
{
    Q_ASSERT(localizar_);
    setWindowTitle(QStringLiteral("Consulta de produto"));
    if (telaCheia) {
        setWindowFlag(Qt::FramelessWindowHint);
        move(0, 0);
    } else {
        resize(1024, 768);
        if (const QScreen* tela = QGuiApplication::primaryScreen())
            move(tela->geometry().center() - rect().center());
    }
    setStyleSheet(QStringLiteral("QDialog { background: #1f3b57; } QLabel { color: white; }"));
    auto* raiz = new QVBoxLayout(this);
    lb_titulo_ = new QLabel(QStringLiteral("Consulta de produto"), this);
    lb_titulo_->setAlignment(Qt::AlignCenter);
    lb_titulo_->setStyleSheet(QStringLiteral("font-size: 32px; font-weight: bold; color: white;"));
    raiz->addWidget(lb_titulo_);
    ed_produto_ = new QLineEdit(this);
    ed_produto_->setStyleSheet(QStringLiteral("font-size: 28px;"));
    // The filter only watches the field's focus-in, so that each return to the field restores the
    // status prompt.
    ed_produto_->installEventFilter(this);
    // Only the field's own returnPressed runs a search; keyPressEvent drops Enter at dialog level,
    // so Enter never accepts the dialog.
    connect(ed_produto_, &QLineEdit::returnPressed, this, [this] { consultar(); });
    raiz->addWidget(ed_produto_);
    lb_nome_ = new QLabel(this);
    lb_nome_->setStyleSheet(QStringLiteral("font-size: 28px;"));
    raiz->addWidget(lb_nome_);
    lb_preco_ = new QLabel(QStringLiteral("---"), this);
    lb_preco_->setAlignment(Qt::AlignCenter);
    lb_preco_->setStyleSheet(QStringLiteral("font-size: 64px; font-weight: bold;"));
    raiz->addWidget(lb_preco_, 1);
    lb_promocao_ = new QLabel(QStringLiteral("Produto em Promoção!"), this);
    lb_promocao_->setAlignment(Qt::AlignCenter);
    lb_promocao_->setStyleSheet(QStringLiteral("font-size: 24px; color: yellow;"));
    lb_promocao_->hide();
    raiz->addWidget(lb_promocao_);
    auto* teclas = new QLabel(QStringLiteral("[F2] Estoque    [ESC] Retornar"), this);
    raiz->addWidget(teclas);
    lb_status_ = new QLabel(this);
    raiz->addWidget(lb_status_);
    ed_produto_->setFocus();
}

// Only the field's FocusIn is acted on, and the event is always passed on, never consumed.
bool TfrmPreco_consulta::eventFilter(QObject* o, QEvent* e)
{
    if (o == ed_produto_ && e->type() == QEvent::FocusIn)
        lb_status_->setText(QStringLiteral("Informe o Código Barras ou Nome do Produto..."));
    return QDialog::eventFilter(o, e);
}

// Blank input is ignored. When the product is found, the field is replaced by its numeric code and
// selected, so the next scan overwrites it.
void TfrmPreco_consulta::consultar()
{
    const QString texto = ed_produto_->text();
    if (texto.trimmed().isEmpty())
        return;
    const RespostaConsulta r = localizar_(texto);
    if (r.resultado == ResultadoConsulta::Desistiu)
        return;   // the operator said No to the stock warning: nothing changes
    if (r.resultado == ResultadoConsulta::Encontrado) {
        produto_ = r.produto;
        ed_produto_->setText(QString::number(produto_.codigo));
        lb_nome_->setText(produto_.descricao);
        lb_preco_->setText(fiscal::formatarValor(produto_.unitario, 2));
        lb_promocao_->setVisible(produto_.promocao);
        ed_produto_->selectAll();
        return;
    }
    // produto_ is reset together with lb_nome_, whose emptiness is what textoEstoque and Estoque
    // test.
    produto_ = {};
    lb_preco_->setText(QStringLiteral("---"));
    lb_promocao_->hide();
    lb_nome_->clear();
    lb_titulo_->setStyleSheet(QStringLiteral("font-size: 32px; font-weight: bold; color: red;"));
    lb_titulo_->setText(QStringLiteral("Nenhum produto encontrado!"));
    // The repaint and processEvents draw the red title before the thread sleeps. User input is
    // excluded there, so keys typed during the pause stay queued until the sleep ends.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // This blocks the GUI thread: with the default of 1500 the window is frozen for 1.5 s before
    // the caption returns.
    QThread::msleep(static_cast<unsigned long>(pausaNaoEncontrado));
    lb_titulo_->setStyleSheet(QStringLiteral("font-size: 32px; font-weight: bold; color: white;"));
    lb_titulo_->setText(QStringLiteral("Consulta de produto"));
    ed_produto_->clear();
    ed_produto_->setFocus();
}

// The quantity has two decimals, followed by a space and the product's unit. A query failure gives
// an empty text, not an error.
QString TfrmPreco_consulta::textoEstoque() const
{
    if (lb_nome_->text().isEmpty())
        return {};
    const auto disponivel = estoqueDisponivel(local_, produto_.codigo, produto_.estoque);
    if (!disponivel)
        return {};
    return fiscal::formatarValor(*disponivel, 2) + QLatin1Char(' ') + produto_.unidade;
}

// exec is modal and blocks until the stock window closes. On a query failure the window still
// opens, with an empty quantity.
void TfrmPreco_consulta::Estoque()
{
    if (lb_nome_->text().isEmpty())
        return;
    TfrmEstoque_consulta janela(textoEstoque(), textoAtualizacaoCarga(local_), this);
    janela.exec();
}

// QDialog's default handling would let Enter press a default button; returning early keeps the
// window open. Esc is handled here directly.
void TfrmPreco_consulta::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return;   // the product field's own Enter consults; nothing else closes the window
    case Qt::Key_F2:
        Estoque();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

} // namespace valdoria::lookups
