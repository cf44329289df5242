#pragma once

class QCoreApplication;

namespace valdoria::app {

// Qt's own texts (standard buttons, file and input dialogs) in the cashier's language: the
// pt_BR catalogue of qtbase, from Qt's translations folder. False when it is not installed; the
// program then goes on with Qt's English texts.
bool instalarTraducoesQt(QCoreApplication& app);

} // namespace valdoria::app
