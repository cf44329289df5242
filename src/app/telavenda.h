#pragma once

#include <QDialog>
#include <memory>

namespace valdoria::app {

class Tfrmprincipal;

// Creates the sales screen shown modally after the login. The single place where the main window
// learns which screen that is.
std::unique_ptr<QDialog> criarTelaVenda(Tfrmprincipal& principal);

} // namespace valdoria::app
