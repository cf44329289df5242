#pragma once

#include "fiscal/nfce/contingencia.h"

#include <QFrame>
#include <QTimer>
#include <functional>

class QLabel;
class QPushButton;

namespace valdoria {
class Prompts;
namespace data { class Database; struct Contexto; }
}

namespace valdoria::counter {

// The NFC-e status of the sales screen: the connection label, the server label, the send button
// and the supervision timer. The rules are SupervisaoContingencia's; this only draws them.
class BarraContingencia : public QFrame {
    Q_OBJECT
public:
    BarraContingencia(data::Database& local, data::Contexto& ctx, Prompts& prompts, QWidget* pai);

    fiscal::nfce::EstadoContingencia& estado() { return estado_; }
    fiscal::nfce::SupervisaoContingencia& supervisao() { return supervisao_; }
    QLabel* LblContingencia() const { return lbContingencia_; }
    QLabel* LblConexaoServidor() const { return lbServidor_; }
    QPushButton* btnEnviarNFCe() const { return btnEnviar_; }

    // The supervision step (timer_contingenciaTimer).
    void timer_contingenciaTimer();
    void alternarContingenciaFixa(bool marcado);
    void enviarPendentes();
    // A supervision step now, as on a change of state (after the client was wired).
    void reavaliar();
    // Reminder for the operator when the screen closes; empty when nothing waits.
    QString lembretePendentes();

    // Opens the NFC-e management screen (click on the label with pending documents).
    std::function<void()> abrirGerenciamento;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void desenhar();

    data::Contexto& ctx_;
    fiscal::nfce::EstadoContingencia estado_;
    fiscal::nfce::SupervisaoContingencia supervisao_;
    QLabel* lbContingencia_ = nullptr;
    QLabel* lbDetalhe_ = nullptr;
    QLabel* lbServidor_ = nullptr;
    QPushButton* btnEnviar_ = nullptr;
    QTimer timer_;
};

} // namespace valdoria::counter
