/*
 * Provides a modal dialog in which the operator types a date and a time, and hands them to a
 * caller-supplied function that sets the system clock. Enter moves focus from the date to the time
 * to Confirmar, and only presses a button that already has focus. confirmar validates both fields,
 * calls the function with the seconds at zero, reports the outcome and closes the dialog either
 * way. abrirConfiguracaoDataHora wraps all of this in a callable that builds and runs a fresh
 * dialog each time.
 */
#include "fiscal/datahora/tfrmconfigurandodatahora.h"

#include "platform/prompts.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace valdoria::fiscal {

namespace {

const QString Titulo = QStringLiteral("Atenção");

// The typed text without the mask's blanks and separators: empty when nothing was typed.
bool vazio(const QLineEdit* campo)
{
    QString t = campo->text();
    t.remove(QLatin1Char('/')).remove(QLatin1Char(':')).remove(QLatin1Char('_'));
    return t.trimmed().isEmpty();
}

} // namespace

TFrmConfigurandoDataHora::TFrmConfigurandoDataHora(Prompts& prompts, AjustarHoraLocal ajustar, QWidget* parent)
    : QDialog(parent), prompts_(prompts), ajustar_(std::move(ajustar))
{
    setObjectName(QStringLiteral("FrmConfigurandoDataHora"));
    setWindowTitle(QStringLiteral("Configure a data e hora do Windows"));
    setModal(true);

    edData_ = new QLineEdit(this);
    edData_->setObjectName(QStringLiteral("edData"));
    // Unfilled positions show as '_', which vazio and confirmar strip before checking.
    edData_->setInputMask(QStringLiteral("00/00/0000;_"));
    edData_->setText(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    edHora_ = new QLineEdit(this);
    edHora_->setObjectName(QStringLiteral("edHora"));
    // The leading 9 makes the first hour digit optional, so "8:30" can be typed as well as
    // "08:30".
    edHora_->setInputMask(QStringLiteral("90:00;_"));
    edHora_->setPlaceholderText(QStringLiteral("hh:mm"));

    btnConfirmar_ = new QPushButton(QStringLiteral("Confirmar"), this);
    btnConfirmar_->setObjectName(QStringLiteral("btnConfirmar"));
    btnCancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
    btnCancelar_->setObjectName(QStringLiteral("btnCancelar"));
    // Enter walks the fields; it presses a button only when that button has the focus.
    for (QPushButton* b : {btnConfirmar_, btnCancelar_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* campos = new QFormLayout;
    campos->addRow(QStringLiteral("Data"), edData_);
    campos->addRow(QStringLiteral("Hora"), edHora_);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(btnConfirmar_);
    botoes->addWidget(btnCancelar_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(campos);
    v->addLayout(botoes);

    connect(btnConfirmar_, &QPushButton::clicked, this, &TFrmConfigurandoDataHora::confirmar);
    connect(btnCancelar_, &QPushButton::clicked, this, &QDialog::reject);
    edData_->setFocus();
}

// Keys other than Return and Enter keep QDialog's default handling.
void TFrmConfigurandoDataHora::keyPressEvent(QKeyEvent* evento)
{
    if (evento->key() != Qt::Key_Return && evento->key() != Qt::Key_Enter) {
        QDialog::keyPressEvent(evento);
        return;
    }
    QWidget* foco = focusWidget();
    if (foco == edData_)
        edHora_->setFocus();
    else if (foco == edHora_)
        btnConfirmar_->setFocus();
    else if (foco == btnConfirmar_)
        confirmar();
    else if (foco == btnCancelar_)
        reject();
}

void TFrmConfigurandoDataHora::confirmar()
{
    // A partly typed date still holds '_' and fails to parse, so it is refused along with an empty
    // one.
    const QDate data = QDate::fromString(edData_->text(), QStringLiteral("dd/MM/yyyy"));
    if (vazio(edData_) || !data.isValid()) {
        prompts_.message(QStringLiteral("Informe a Data!"), Titulo, PromptIcon::Warning);
        edData_->setFocus();
        return;
    }
    QString hora = edHora_->text();
    // Removing the mask's blanks turns "8_:30" into "8:30", which the "H:mm" format accepts.
    hora.remove(QLatin1Char('_')).remove(QLatin1Char(' '));
    const QTime tempo = QTime::fromString(hora, QStringLiteral("H:mm"));
    if (vazio(edHora_) || !tempo.isValid()) {
        prompts_.message(QStringLiteral("Informe a Hora!"), Titulo, PromptIcon::Warning);
        edHora_->setFocus();
        return;
    }
    // A missing setter counts as a failure, and the warning is shown.
    const bool ajustou = ajustar_ && ajustar_(QDateTime(data, QTime(tempo.hour(), tempo.minute(), 0)));
    if (ajustou)
        prompts_.message(QStringLiteral("Data e Hora foram ajustadas com sucesso."), Titulo, PromptIcon::Information);
    else
        prompts_.message(QStringLiteral("Não foi possível ajustar data e hora do Windows."), Titulo, PromptIcon::Warning);
    // The dialog closes even when the clock was not set, after the warning.
    accept();
}

std::function<void()> abrirConfiguracaoDataHora(Prompts& prompts, AjustarHoraLocal ajustar)
{
    // prompts is captured by reference and must outlive the returned callable. ajustar is moved in
    // once and copied into each dialog.
    return [&prompts, ajustar = std::move(ajustar)] {
        TFrmConfigurandoDataHora dialogo(prompts, ajustar, QApplication::activeWindow());
        dialogo.exec();
    };
}

} // namespace valdoria::fiscal
