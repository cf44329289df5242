/*
 * The supervisor password dialog, which reports through the shared EstadoSupervisor flags. Each
 * show clears SupervisorAutorizou. Focus entering the field clears SupervisorCancelou and shows
 * the entry text on the message line. Focus leaving is pulled back unless the window was
 * cancelled. Enter runs confirmar and Esc runs reject. autorizarSupervisor runs the dialog modally
 * and returns the flag.
 */
#include "tfrmsenha_supervisor.h"

#include "data/contexto.h"
#include "platform/prompts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace valdoria::auth {

TfrmSenha_Supervisor::TfrmSenha_Supervisor(ControleAcesso& acesso, Prompts& prompts, TentativasSenha& tentativas,
                                           EstadoSupervisor& estado, LinhaMensagem linhaMensagem, QWidget* parent)
    : QDialog(parent), acesso_(acesso), prompts_(prompts), tentativas_(tentativas), estado_(estado),
      linhaMensagem_(std::move(linhaMensagem))
{
    setObjectName(QStringLiteral("frmSenha_Supervisor"));
    setWindowTitle(QStringLiteral("Supervisor"));
    auto* rotulo = new QLabel(QStringLiteral("Senha do Supervisor"), this);
    ed_senha = new QLineEdit(this);
    ed_senha->setObjectName(QStringLiteral("ed_senha"));
    ed_senha->setEchoMode(QLineEdit::Password);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rotulo);
    layout->addWidget(ed_senha);
    setMinimumWidth(300);
    ed_senha->installEventFilter(this);
}

void TfrmSenha_Supervisor::showEvent(QShowEvent* evento)
{
    // Reset on every show so an earlier authorisation never carries over to this request.
    estado_.SupervisorAutorizou = false;
    QDialog::showEvent(evento);
    ed_senha->setFocus();
}

bool TfrmSenha_Supervisor::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto != ed_senha)
        return QDialog::eventFilter(objeto, evento);
    switch (evento->type()) {
    case QEvent::FocusIn:
        // The message line is optional and is called only when one was given.
        if (linhaMensagem_)
            linhaMensagem_(TextoEntrada, QColor(Qt::yellow), 4);
        estado_.SupervisorCancelou = false;
        break;
    case QEvent::FocusOut:
        // The window is left by Enter or Esc only.
        if (!estado_.SupervisorCancelou && isVisible())
            QTimer::singleShot(0, ed_senha, [campo = ed_senha] { campo->setFocus(); });
        break;
    case QEvent::KeyPress: {
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            confirmar();
            return true;
        }
        if (tecla == Qt::Key_Escape) {
            reject();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(objeto, evento);
}

void TfrmSenha_Supervisor::confirmar()
{
    // While the wait runs, the window stays open and the password is not checked.
    if (const int espera = tentativas_.segundosParaNovaTentativa(); espera > 0) {
        prompts_.message(TentativasSenha::textoAguarde(espera), QStringLiteral("Aviso"), PromptIcon::Warning);
        return;
    }
    if (acesso_.validarAcesso(CodigoSupervisor, ed_senha->text())) {
        tentativas_.acertou();
        estado_.SupervisorAutorizou = true;
        estado_.SupervisorCancelou = false;
        accept();
        return;
    }
    // This window has no code field, so the failure is logged under the logged-in operator's code.
    tentativas_.falhou(QString::number(acesso_.contexto().OperadorCodigo));
    // A wrong password closes the window like Esc does: SupervisorAutorizou stays false and
    // SupervisorCancelou is true. The flag is set before closing, so the focus-out on hide does
    // not pull focus back.
    estado_.SupervisorCancelou = true;
    prompts_.message(QStringLiteral("Acesso não autorizado!"), QStringLiteral("Erro"), PromptIcon::Error);
    QDialog::reject();
}

void TfrmSenha_Supervisor::reject()
{
    // Set before QDialog::reject hides the window, for the same focus-out reason.
    estado_.SupervisorCancelou = true;
    QDialog::reject();
}

bool autorizarSupervisor(ControleAcesso& acesso, Prompts& prompts, TentativasSenha& tentativas, EstadoSupervisor& estado,
                         const LinhaMensagem& linhaMensagem, QWidget* parent)
{
    TfrmSenha_Supervisor janela(acesso, prompts, tentativas, estado, linhaMensagem, parent);
    janela.exec();
    // The answer comes from estado, not from exec's return value.
    return estado.SupervisorAutorizou;
}

} // namespace valdoria::auth
