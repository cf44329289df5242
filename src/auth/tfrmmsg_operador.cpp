/*
 * A non-modal "Aguarde!" window with a title and a message label, shown around long steps. mostrar
 * paints it at once and sets the wait cursor; esconder hides it and restores the cursor.
 * cursorSalvo_ makes each cursor push happen once and be popped once, even across repeated mostrar
 * calls or destruction while shown.
 */
#include "tfrmmsg_operador.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace valdoria::auth {

TfrmMsg_Operador::TfrmMsg_Operador(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMsg_Operador"));
    setWindowTitle(QStringLiteral("Mensagem ao Operador"));
    setModal(false);
    auto* titulo = new QLabel(QStringLiteral("Aguarde!"), this);
    QFont fonte = titulo->font();
    fonte.setPointSize(fonte.pointSize() + 6);
    fonte.setBold(true);
    titulo->setFont(fonte);
    titulo->setAlignment(Qt::AlignCenter);
    lb_msg = new QLabel(QStringLiteral("Aguarde"), this);
    lb_msg->setObjectName(QStringLiteral("lb_msg"));
    lb_msg->setAlignment(Qt::AlignCenter);
    lb_msg->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titulo);
    layout->addWidget(lb_msg);
    setMinimumSize(420, 140);
}

TfrmMsg_Operador::~TfrmMsg_Operador()
{
    // A window destroyed while shown still pops the cursor that mostrar pushed.
    if (cursorSalvo_)
        QApplication::restoreOverrideCursor();
}

void TfrmMsg_Operador::mostrar(const QString& mensagem)
{
    lb_msg->setText(mensagem);
    mostrar();
}

void TfrmMsg_Operador::mostrar()
{
    // Override cursors stack, so without this guard a second mostrar would push a cursor that
    // esconder never pops.
    if (!cursorSalvo_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorSalvo_ = true;
    }
    show();
    raise();
    // Painting and processing events now lets the window appear before the caller's long step
    // blocks the event loop.
    repaint();
    QApplication::processEvents();
}

void TfrmMsg_Operador::esconder()
{
    hide();
    if (cursorSalvo_) {
        QApplication::restoreOverrideCursor();
        cursorSalvo_ = false;
    }
    QApplication::processEvents();
}

} // namespace valdoria::auth
