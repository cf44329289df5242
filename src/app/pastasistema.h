#pragma once

#include <QString>
#include <QStringList>

namespace valdoria::app {

// The program folder (`PastaSistema`): where "ValdoriaPDV.ini", the logs and the update scripts
// live. Beside the program by default; "--pasta <folder>" or VALDORIA_PASTA choose another one,
// so that several checkouts can run on one machine.
QString pastaSistema(const QStringList& argumentos);

} // namespace valdoria::app
