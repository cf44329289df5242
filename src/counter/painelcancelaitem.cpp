/*
 * A two-stage panel for cancelling a coupon item. abrir shows the number editor; Enter hands the
 * text to CancelamentoVenda::localizarItem and, when the item is found, emits itemEncontrado with
 * its grid row and swaps the editor for the Sim and Não buttons. Sim emits confirmado with the
 * number, while Não or Esc hides the panel and emits saiu. All keys are caught by the event filter
 * installed on the editor and both buttons.
 */
#include "painelcancelaitem.h"

#include "counter/cancelamento.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace valdoria::counter {

PainelCancelaItem::PainelCancelaItem(CancelamentoVenda& cancelamento, QWidget* pai)
    : QFrame(pai), cancelamento_(cancelamento)
{
    setObjectName(QStringLiteral("pn_cancela_item"));
    setStyleSheet(QStringLiteral("QFrame#pn_cancela_item { background: #FFEBEE; border: 2px solid #C62828; border-radius: 6px; }"
                                 "QLabel { font-size: 18px; font-weight: bold; color: #B71C1C; }"
                                 "QLineEdit { font-family: 'DejaVu Sans Mono'; font-size: 22px; }"));
    auto* l = new QHBoxLayout(this);
    rotulo_ = new QLabel(this);
    editor_ = new QLineEdit(this);
    editor_->setObjectName(QStringLiteral("ed_cancela_item"));
    // The validator and the four-character limit keep the entry within 0 to 9999, the width of the
    // "0000" default set by abrir.
    editor_->setValidator(new QIntValidator(0, 9999, editor_));
    editor_->setMaxLength(4);
    editor_->setFixedWidth(90);
    editor_->installEventFilter(this);
    sim_ = new QPushButton(QStringLiteral("Sim"), this);
    nao_ = new QPushButton(QStringLiteral("Não"), this);
    sim_->installEventFilter(this);
    nao_->installEventFilter(this);
    l->addWidget(rotulo_);
    l->addWidget(editor_);
    l->addWidget(sim_);
    l->addWidget(nao_);
    connect(sim_, &QPushButton::clicked, this, [this] { emit confirmado(numero()); });
    connect(nao_, &QPushButton::clicked, this, [this] { sair(); });
    // Stays hidden until abrir is called.
    hide();
}

QString PainelCancelaItem::numero() const
{
    // Normalises the text through an integer: "0012" gives "12", and empty text gives "0".
    return QString::number(editor_->text().toInt());
}

void PainelCancelaItem::abrir()
{
    rotulo_->setText(QStringLiteral("Número do Item:"));
    editor_->setText(QStringLiteral("0000"));
    editor_->show();
    sim_->hide();
    nao_->hide();
    show();
    raise();
    editor_->setFocus();
    editor_->selectAll();
}

void PainelCancelaItem::enter()
{
    const BuscaItem b = cancelamento_.localizarItem(editor_->text());
    // On any result but Encontrado the panel stays on the number, selected for retyping, and shows
    // nothing itself.
    if (b.resultado != BuscaItem::Resultado::Encontrado) {
        editor_->setFocus();
        editor_->selectAll();
        return;
    }
    emit itemEncontrado(b.linha);
    editor_->hide();
    rotulo_->setText(QStringLiteral("Confirma?"));
    sim_->show();
    nao_->show();
    sim_->setFocus();
}

void PainelCancelaItem::sair()
{
    hide();
    emit saiu();
}

bool PainelCancelaItem::eventFilter(QObject* objeto, QEvent* evento)
{
    // Esc on either button leaves the panel; other keys on the buttons, and any key on other
    // objects, go on to QFrame.
    if ((objeto == sim_ || objeto == nao_) && evento->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(evento)->key() == Qt::Key_Escape) {
        sair();
        return true;
    }
    if (objeto == editor_ && evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            enter();
            return true;
        }
        if (tecla == Qt::Key_Escape) {
            sair();
            return true;
        }
    }
    return QFrame::eventFilter(objeto, evento);
}

} // namespace valdoria::counter
