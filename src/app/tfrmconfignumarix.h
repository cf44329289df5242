#pragma once

#include "payments/cobrancapix.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace valdoria {
class Prompts;
}

namespace valdoria::app {

// "Config - Fintech": the PIX gateway account (CONFIG_NUMARIX, one row). The account is read at
// start-up, so changes take effect at the next start of the program.
class TfrmConfigNumarix : public QDialog {
    Q_OBJECT
public:
    TfrmConfigNumarix(payments::ContaNumarix conta, Prompts& prompts, QWidget* parent = nullptr);

    void incluir();
    void alterar();
    void gravar();
    void excluir();

private:
    void mostrar(const std::optional<data::TConfigNumarixConta>& conta);
    void editar(bool editando);

    payments::ContaNumarix conta_;
    Prompts& prompts_;
    bool editando_ = false;
    QWidget* pnEdicao_ = nullptr;
    QLineEdit* edCodigo_ = nullptr;
    QLineEdit* edFinanceiro_ = nullptr;
    QLineEdit* edSistema_ = nullptr;
    QLineEdit* edEmpresa_ = nullptr;
    QLineEdit* edUsuario_ = nullptr;
    QLineEdit* edSenha_ = nullptr;
    QLineEdit* edBaseUrl_ = nullptr;
    QCheckBox* ckImprimir_ = nullptr;
    QSpinBox* edLargura_ = nullptr;
    QWidget* rotuloLargura_ = nullptr;
};

} // namespace valdoria::app
