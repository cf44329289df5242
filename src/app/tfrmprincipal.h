#pragma once

#include "data/contexto.h"
#include "data/modulo.h"
#include "platform/inifile.h"

#include <QLabel>
#include <QMainWindow>
#include <memory>

namespace valdoria {
class Prompts;
}

namespace valdoria::app {

// The main window: loads the configuration, owns the data module and stays under the sales
// screen for the whole run.
class Tfrmprincipal : public QMainWindow {
    Q_OBJECT
public:
    Tfrmprincipal(data::Contexto& contexto, Prompts& prompts, QWidget* parent = nullptr);
    ~Tfrmprincipal() override;

    // Creation: settings, databases, schema update, configuration records. False when the local
    // database cannot be used (the operator has been told; the program must end).
    bool iniciar();

    data::TfrmModulo& modulo() { return *frmModulo_; }
    const IniFile& ini() const { return ini_; }

private:
    void montarMenus();
    void preencherBarraStatus();
    bool conectarLocal();
    bool conectarServidor();

    data::Contexto& ctx_;
    Prompts& prompts_;
    IniFile ini_;
    std::unique_ptr<data::TfrmModulo> frmModulo_;
    QLabel* painelValdoria_ = nullptr;
    QLabel* painelVersao_ = nullptr;
    QLabel* painelServidor_ = nullptr;
};

} // namespace valdoria::app
