#pragma once

#include <QDateTime>
#include <QString>

namespace valdoria {

// Sets the operating system's clock to the local time `horaLocal`. Needs the right to set the
// clock (root or CAP_SYS_TIME on Linux); without it the system refuses and this returns false,
// with the system's reason in `erro`.
bool ajustarHoraLocal(const QDateTime& horaLocal, QString* erro = nullptr);

} // namespace valdoria
