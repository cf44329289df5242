/*
 * Builds the frameless start-up window and lets start-up code report progress on it. The
 * constructor lays out the name, version, bar and message line once, and each later mensagem call
 * changes the line, optionally moves the bar, and paints at once.
 */
#include "tfrmsplash.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace valdoria::app {

TfrmSplash::TfrmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Valdoria - PDV"));
    auto* nome = new QLabel(QStringLiteral("Valdoria - PDV"), this);
    QFont fonte = nome->font();
    fonte.setPointSize(fonte.pointSize() + 10);
    fonte.setBold(true);
    nome->setFont(fonte);
    nome->setAlignment(Qt::AlignCenter);
    auto* versao = new QLabel(QStringLiteral("Versão ") + QApplication::applicationVersion(), this);
    versao->setAlignment(Qt::AlignCenter);
    progresso = new QProgressBar(this);
    progresso->setRange(0, 100);
    lb_mensagem = new QLabel(this);
    lb_mensagem->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(nome);
    layout->addWidget(versao);
    layout->addStretch();
    layout->addWidget(progresso);
    layout->addWidget(lb_mensagem);
    setFixedSize(480, 220);
    setStyleSheet(QStringLiteral("TfrmSplash { background: #0b3d6e; } QLabel { color: white; }"));
}

void TfrmSplash::mensagem(const QString& texto, int valor)
{
    lb_mensagem->setText(texto);
    // A negative value, the default, changes only the text and leaves the bar where it was.
    if (valor >= 0)
        progresso->setValue(valor);
    // Start-up work runs without going back to the event loop, so the window is repainted and
    // pending events are handled here; otherwise the new text would show only after that work
    // ends.
    repaint();
    QApplication::processEvents();
}

} // namespace valdoria::app
