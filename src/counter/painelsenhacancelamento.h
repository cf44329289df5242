#pragma once

#include "auth/controleacesso.h"
#include "auth/senhacancelamento.h"

#include <QFrame>

class QLabel;
class QLineEdit;

namespace valdoria::counter {

class LinhaMensagem;

// The cancellation password panel: its caption says what is to be cancelled; the supervisor
// password (or card) typed here authorises it.
class PainelSenhaCancelamento : public QFrame {
    Q_OBJECT
public:
    PainelSenhaCancelamento(auth::ControleAcesso& acesso, auth::TentativasSenha& tentativas, LinhaMensagem& display,
                            QWidget* pai);

    // Opens with an empty password and the caption (auth::SenhaCancelamento::LegendaItem/Cupom).
    void abrir(const QString& legenda);
    QString legenda() const;
    QLineEdit* senha() const { return senha_; }

signals:
    void autorizado(auth::AcaoCancelamento acao);
    void saiu();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void confirmar();

    auth::EstadoSupervisor estado_;
    auth::SenhaCancelamento regras_;
    LinhaMensagem& display_;
    QLabel* legenda_ = nullptr;
    QLineEdit* senha_ = nullptr;
};

} // namespace valdoria::counter
