/*
 * Shows the cancellation panels over the sales screen and hands the operator's choices to
 * CancelamentoVenda. Item path: the item panel's confirmed number opens the password panel with
 * the item caption. Coupon path: prepararCancelarCupom opens it with the coupon caption. The
 * authorized action then decides which cancellation runs. While a panel shows, the screen's
 * actions are disabled; voltar hides both panels, enables the actions again, runs the refresh
 * callback and puts focus back on the product editor.
 */
#include "cancelamentotela.h"

#include "counter/painelcancelaitem.h"
#include "counter/painelsenhacancelamento.h"
#include "data/modulo.h"
#include "platform/memoria.h"

#include <QAction>
#include <QLineEdit>
#include <QTableView>

namespace valdoria::counter {

TelaCancelamento::TelaCancelamento(SessaoVenda& sessao, QWidget* tela, QTableView* grid, QLineEdit* produto,
                                   std::function<void()> atualizar)
    : QObject(tela), sessao_(sessao), cancelamento_(sessao),
      acesso_(sessao.servicos().modulo.conexao(), sessao.servicos().ctx), tela_(tela), grid_(grid), produto_(produto),
      atualizar_(std::move(atualizar))
{
    // Both panels are children of the screen, so Qt deletes them with it.
    item_ = new PainelCancelaItem(cancelamento_, tela);
    senha_ = new PainelSenhaCancelamento(acesso_, sessao.servicos().tentativasSupervisor, sessao.display(), tela);

    connect(item_, &PainelCancelaItem::itemEncontrado, this, [this](int linha) { grid_->selectRow(linha); });
    connect(item_, &PainelCancelaItem::saiu, this, [this] {
        sessao_.display().Imprime_display(QStringLiteral("INFORME O PRODUTO..."), Cor::Azul, IconeLivre);
        voltar();
    });
    connect(item_, &PainelCancelaItem::confirmado, this, [this](const QString& numero) {
        numeroItem_ = numero;
        item_->hide();
        posicionar(senha_);
        senha_->abrir(auth::SenhaCancelamento::LegendaItem);
    });
    connect(senha_, &PainelSenhaCancelamento::saiu, this, [this] { voltar(); });
    connect(senha_, &PainelSenhaCancelamento::autorizado, this, [this](auth::AcaoCancelamento acao) {
        if (acao == auth::AcaoCancelamento::CancelarItem) {
            // On success the last row is selected, which is the cancellation line just appended.
            if (cancelamento_.Cancela_Item(numeroItem_))
                grid_->selectRow(sessao_.grid().rowCount() - 1);
        } else {
            cancelamento_.cancelarCupomAutorizado();
        }
        voltar();
    });
}

TelaCancelamento::~TelaCancelamento() = default;

void TelaCancelamento::menuLigado(bool ligado)
{
    for (QAction* a : tela_->actions())
        a->setEnabled(ligado);
}

void TelaCancelamento::posicionar(QWidget* painel)
{
    painel->adjustSize();
    // Panels are at least 460 pixels wide, centred, with the top at a third of the height.
    // Example: a 1024-wide screen and a 300-wide panel give width 460 and x = 282.
    const int largura = std::max(painel->width(), 460);
    painel->setGeometry((tela_->width() - largura) / 2, tela_->height() / 3, largura, painel->sizeHint().height());
    menuLigado(false);
}

void TelaCancelamento::voltar()
{
    item_->hide();
    senha_->hide();
    menuLigado(true);
    if (atualizar_)
        atualizar_();
    produto_->setFocus();
}

void TelaCancelamento::cancelarItem()
{
    if (!cancelamento_.abrirCancelaItem())
        return;
    posicionar(item_);
    item_->abrir();
}

void TelaCancelamento::cancelarCupom()
{
    if (!cancelamento_.prepararCancelarCupom())
        return;
    posicionar(senha_);
    senha_->abrir(auth::SenhaCancelamento::LegendaCupom);
    LiberarMemoria();
}

} // namespace valdoria::counter
