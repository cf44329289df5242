/*
 * Sets the system clock from a QDateTime read as local time. An invalid value is refused before
 * any system call. Windows gets the calendar fields through SetLocalTime; other systems get the
 * instant as seconds since the epoch through clock_settime. Every failure returns false and, when
 * erro is given, fills it with the reason.
 */
#include "platform/relogiosistema.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <ctime>
#endif

namespace valdoria {

bool ajustarHoraLocal(const QDateTime& horaLocal, QString* erro)
{
    if (!horaLocal.isValid()) {
        if (erro)
            *erro = QStringLiteral("data e hora inválidas");
        return false;
    }
#if defined(Q_OS_WIN)
    const QDate d = horaLocal.date();
    const QTime t = horaLocal.time();
    // Zero-initialised, so wMilliseconds stays 0 and the clock lands on a whole second, as tv_nsec
    // does on the other path.
    SYSTEMTIME st{};
    st.wYear = WORD(d.year());
    st.wMonth = WORD(d.month());
    st.wDay = WORD(d.day());
    st.wHour = WORD(t.hour());
    st.wMinute = WORD(t.minute());
    st.wSecond = WORD(t.second());
    if (SetLocalTime(&st))
        return true;
    if (erro)
        *erro = QStringLiteral("SetLocalTime: erro %1").arg(GetLastError());
    return false;
#else
    // The system clock runs in UTC: the local time is converted through the time zone in force.
    timespec ts{};
    ts.tv_sec = time_t(horaLocal.toSecsSinceEpoch());
    ts.tv_nsec = 0;
    if (clock_settime(CLOCK_REALTIME, &ts) == 0)
        return true;
    if (erro)
        *erro = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#endif
}

} // namespace valdoria
