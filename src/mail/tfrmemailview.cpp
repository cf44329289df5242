/*
 * A small progress window with a 0–100 bar and a line of text. Callers move it with progresso
 * during a blocking send and hide it with fechar.
 */
#include "tfrmemailview.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace valdoria::mail {

TFrmEmailView::TFrmEmailView(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFrmEmailView"));
    setWindowTitle(QStringLiteral("Enviando Email"));
    auto* l = new QVBoxLayout(this);
    barra_ = new QProgressBar(this);
    barra_->setRange(0, 100);
    barra_->setMinimumWidth(360);
    informacao_ = new QLabel(this);
    l->addWidget(barra_);
    l->addWidget(informacao_);
}

void TFrmEmailView::progresso(int percentual, const QString& informacao)
{
    barra_->setValue(percentual);
    // An empty text keeps the message already shown.
    if (!informacao.isEmpty())
        informacao_->setText(informacao);
    // The window appears on the first progresso, so creating it shows nothing.
    if (!isVisible())
        show();
    raise();
    // Sending blocks the loop: the window is painted now, and nothing the operator types is taken.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFrmEmailView::fechar()
{
    // Events are processed once more so the hidden window is repainted before the caller carries
    // on.
    hide();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace valdoria::mail
