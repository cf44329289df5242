#pragma once

#include <QDateTime>
#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace valdoria {
class Prompts;
}

namespace valdoria::fiscal {

// Sets the system clock to a local date and time (see platform/relogiosistema.h); false when
// the system refused.
using AjustarHoraLocal = std::function<bool(const QDateTime& horaLocal)>;

// "Configure a data e hora do Windows": the operator types the date and the time (hh:mm) and
// the checkout sets the system clock to them, seconds at 0. Opened when the tax authority
// refuses a document for a clock out of step.
class TFrmConfigurandoDataHora : public QDialog {
    Q_OBJECT
public:
    TFrmConfigurandoDataHora(Prompts& prompts, AjustarHoraLocal ajustar, QWidget* parent = nullptr);

    QLineEdit* edData() const { return edData_; }
    QLineEdit* edHora() const { return edHora_; }
    QPushButton* btnConfirmar() const { return btnConfirmar_; }
    QPushButton* btnCancelar() const { return btnCancelar_; }

    void confirmar();

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    Prompts& prompts_;
    AjustarHoraLocal ajustar_;
    QLineEdit* edData_ = nullptr;
    QLineEdit* edHora_ = nullptr;
    QPushButton* btnConfirmar_ = nullptr;
    QPushButton* btnCancelar_ = nullptr;
};

// What the NFC-e issuer calls on a clock rejection: the dialog, modal over the active window.
std::function<void()> abrirConfiguracaoDataHora(Prompts& prompts, AjustarHoraLocal ajustar);

} // namespace valdoria::fiscal
