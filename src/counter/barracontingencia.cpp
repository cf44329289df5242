/*
 * A status strip that shows the NFC-e contingency state and whether the server is online,
 * refreshed by a repeating timer. Each timer tick, and each user action (toggling fixed
 * contingency, sending pending documents), stops the timer, lets the supervision object step or
 * act, redraws the labels from its status, and then restarts the timer, so the interval always
 * counts from the end of the work. A click on the contingency label asks the supervision to
 * explain its status. Only when that call returns true and abrirGerenciamento is set is the
 * management callback run.
 */
#include "barracontingencia.h"

#include "data/contexto.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace valdoria::counter {

BarraContingencia::BarraContingencia(data::Database& local, data::Contexto& ctx, Prompts& prompts, QWidget* pai)
    : QFrame(pai), ctx_(ctx), supervisao_(local, prompts, estado_)
{
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    lbContingencia_ = new QLabel(this);
    lbContingencia_->setObjectName(QStringLiteral("LblContingencia"));
    lbContingencia_->setCursor(Qt::PointingHandCursor);
    // The filter routes this label's mouse releases to eventFilter, which turns them into a status
    // explanation.
    lbContingencia_->installEventFilter(this);
    lbDetalhe_ = new QLabel(this);
    lbServidor_ = new QLabel(this);
    lbServidor_->setObjectName(QStringLiteral("LblConexaoServidor"));
    btnEnviar_ = new QPushButton(QStringLiteral("[CTRL + E] Enviar NFC-e Pendentes"), this);
    btnEnviar_->setFocusPolicy(Qt::NoFocus);
    btnEnviar_->hide();
    l->addWidget(lbContingencia_);
    l->addWidget(lbDetalhe_);
    l->addWidget(btnEnviar_);
    l->addSpacing(20);
    l->addWidget(lbServidor_);
    connect(btnEnviar_, &QPushButton::clicked, this, [this] { enviarPendentes(); });

    timer_.setInterval(fiscal::nfce::IntervaloSupervisaoMs);
    connect(&timer_, &QTimer::timeout, this, [this] { timer_contingenciaTimer(); });
    // The first step runs at once, so the labels are filled before the first interval passes. It
    // also starts the timer.
    timer_contingenciaTimer();
}

void BarraContingencia::timer_contingenciaTimer()
{
    timer_.stop();
    lbServidor_->setText(ctx_.ServidorOnline ? QStringLiteral("ON LINE") : QStringLiteral("OFF LINE"));
    supervisao_.passo();
    desenhar();
    timer_.start();
}

void BarraContingencia::desenhar()
{
    using fiscal::nfce::CorStatus;
    const fiscal::nfce::StatusContingencia& s = supervisao_.status();
    // The colour and the send button change only when the status text changes.
    if (lbContingencia_->text() != s.texto) {
        lbContingencia_->setText(s.texto);
        lbContingencia_->setStyleSheet(s.cor == CorStatus::Branco ? QStringLiteral("color: white; font-weight: bold;")
                                                                   : QStringLiteral("color: #FFD600; font-weight: bold;"));
        btnEnviar_->setVisible(s.mostrarEnviar);
    }
    // The age of the oldest waiting document keeps changing: redrawn at every step.
    lbDetalhe_->setText(s.detalhe);
    lbDetalhe_->setStyleSheet(s.alerta ? QStringLiteral("color: #FF5252; font-weight: bold;") : QStringLiteral("color: #ECEFF1;"));
}

void BarraContingencia::alternarContingenciaFixa(bool marcado)
{
    timer_.stop();
    supervisao_.alternarContingenciaFixa(marcado);
    desenhar();
    timer_.start();
}

void BarraContingencia::enviarPendentes()
{
    timer_.stop();
    // The button is hidden before sending. It reappears only if the redraw finds new text with
    // mostrarEnviar set.
    btnEnviar_->hide();
    supervisao_.enviarPendentes();
    desenhar();
    timer_.start();
}

void BarraContingencia::reavaliar()
{
    supervisao_.reavaliar();
    // After reevaluating, a full tick runs, so the server label is refreshed as well.
    timer_contingenciaTimer();
}

QString BarraContingencia::lembretePendentes()
{
    const fiscal::nfce::Pendentes p = supervisao_.pendentes();
    // An empty string means nothing is pending. Callers can test it with isEmpty.
    if (p.quantidade <= 0)
        return {};
    return QStringLiteral("Existem NFC-e emitidas em contingência pendentes de envio!\r\r")
        + fiscal::nfce::textoPendentes(p, QDateTime::currentDateTime())
        + QStringLiteral("\r\rLembre-se da obrigatoriedade de envio dentro do prazo de 24 horas após a emissão.");
}

bool BarraContingencia::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == lbContingencia_ && evento->type() == QEvent::MouseButtonRelease) {
        if (supervisao_.explicarStatus() && abrirGerenciamento)
            abrirGerenciamento();
        // The release is consumed here, so it never reaches the label.
        return true;
    }
    return QFrame::eventFilter(objeto, evento);
}

} // namespace valdoria::counter
