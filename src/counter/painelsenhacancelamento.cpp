/*
 * A password panel that authorises a cancellation. abrir sets the caption, clears the field,
 * starts a new attempt with SenhaCancelamento and writes the entry text on the message line. Enter
 * runs confirmar, which passes caption and password to the rules and, on authorisation, hides the
 * panel and emits autorizado with the action or saiu when there is none. Refusals, waits and
 * access errors show briefly on the message line and keep the panel open; Esc closes it.
 */
#include "painelsenhacancelamento.h"

#include "counter/linhamensagem.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace valdoria::counter {

PainelSenhaCancelamento::PainelSenhaCancelamento(auth::ControleAcesso& acesso, auth::TentativasSenha& tentativas,
                                                 LinhaMensagem& display, QWidget* pai)
    : QFrame(pai), regras_(acesso, estado_, tentativas), display_(display)
{
    setObjectName(QStringLiteral("pn_senha_cancelamento"));
    setStyleSheet(QStringLiteral("QFrame#pn_senha_cancelamento { background: #FFF8E1; border: 2px solid #FF8F00; border-radius: 6px; }"
                                 "QLabel { font-size: 18px; font-weight: bold; color: #E65100; }"
                                 "QLineEdit { font-size: 22px; }"));
    auto* l = new QVBoxLayout(this);
    legenda_ = new QLabel(this);
    senha_ = new QLineEdit(this);
    senha_->setObjectName(QStringLiteral("ed_senha_cancelamento"));
    senha_->setEchoMode(QLineEdit::Password);
    senha_->installEventFilter(this);
    l->addWidget(legenda_);
    l->addWidget(senha_);
    hide();
}

QString PainelSenhaCancelamento::legenda() const
{
    return legenda_->text();
}

void PainelSenhaCancelamento::abrir(const QString& legenda)
{
    legenda_->setText(legenda);
    senha_->clear();
    show();
    raise();
    // A new attempt starts on every opening, after the field was cleared.
    regras_.entrar();
    display_.Imprime_display(auth::SenhaCancelamento::TextoEntrada, Cor::Azul, IconeExcluir);
    senha_->setFocus();
}

void PainelSenhaCancelamento::confirmar()
{
    auth::ResultadoCancelamento r;
    try {
        r = regras_.confirmar(legenda(), senha_->text());
    } catch (const auth::ErroAcesso& erro) {
        display_.breve(QString::fromUtf8(erro.what()), Cor::Vermelho, IconeErro, auth::SenhaCancelamento::MsNegado);
        senha_->clear();
        return;
    }
    // Cleared on every outcome below, so a rejected password is never left in the field.
    senha_->clear();
    // A wait is checked before authorisation, so while the rules hold the operator off even a
    // right password only shows how long to wait.
    if (r.aguardar > 0) {
        display_.breve(auth::TentativasSenha::textoAguarde(r.aguardar), Cor::Vermelho, IconeErro, 1500);
        return;
    }
    if (!r.autorizado) {
        display_.breve(auth::SenhaCancelamento::TextoNegado, Cor::Vermelho, IconeErro, auth::SenhaCancelamento::MsNegado);
        return;
    }
    hide();
    // Authorised without an action closes the panel just as Esc would.
    if (r.acao)
        emit autorizado(*r.acao);
    else
        emit saiu();
}

bool PainelSenhaCancelamento::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == senha_ && evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            confirmar();
            return true;
        }
        if (tecla == Qt::Key_Escape) {
            hide();
            senha_->clear();
            display_.Imprime_display(auth::SenhaCancelamento::TextoSaida, Cor::Azul, IconeLivre);
            emit saiu();
            return true;
        }
    }
    return QFrame::eventFilter(objeto, evento);
}

} // namespace valdoria::counter
