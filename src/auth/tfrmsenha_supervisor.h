#pragma once

#include "controleacesso.h"
#include "tentativassenha.h"

#include <QDialog>

class QLineEdit;

namespace valdoria {
class Prompts;
}

namespace valdoria::auth {

// Asks for a supervisor password before a guarded action. Left only by Enter or Esc; the caller
// reads SupervisorAutorizou (and SupervisorCancelou) of `estado` when it closes. Wrong passwords
// are counted in `tentativas`; while it holds the next try back the window stays open and says so.
class TfrmSenha_Supervisor : public QDialog {
    Q_OBJECT
public:
    static inline const QString TextoEntrada = QStringLiteral("SENHA/CARTÃO DO SUPERVISOR...");

    TfrmSenha_Supervisor(ControleAcesso& acesso, Prompts& prompts, TentativasSenha& tentativas,
                         EstadoSupervisor& estado, LinhaMensagem linhaMensagem = {}, QWidget* parent = nullptr);

    QLineEdit* ed_senha = nullptr;

    void reject() override;  // Esc and the window's close button

protected:
    void showEvent(QShowEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void confirmar();

    ControleAcesso& acesso_;
    Prompts& prompts_;
    TentativasSenha& tentativas_;
    EstadoSupervisor& estado_;
    LinhaMensagem linhaMensagem_;
};

// Opens the supervisor window and tells whether the supervisor authorised.
bool autorizarSupervisor(ControleAcesso& acesso, Prompts& prompts, TentativasSenha& tentativas, EstadoSupervisor& estado,
                         const LinhaMensagem& linhaMensagem = {}, QWidget* parent = nullptr);

} // namespace valdoria::auth
