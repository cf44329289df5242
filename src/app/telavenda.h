#pragma once

#include <QDialog>
#include <memory>

namespace valdoria::app {

class Tfrmprincipal;

// Creates the sales screen shown modally after the login. The single place where the main window
// learns which screen that is.
std::unique_ptr<QDialog> criarTelaVenda(Tfrmprincipal& principal);

// Stands in for the sales screen: shows the operator and closes with Esc.
class TelaVendaProvisoria : public QDialog {
    Q_OBJECT
public:
    explicit TelaVendaProvisoria(Tfrmprincipal& principal);
};

} // namespace valdoria::app
