#pragma once

// The environment of a checkout process run under the durable-step counter (escrita_duravel.c):
// steps in `pasta` count, the process is killed after step `parar` (0: never), and each step is
// listed in `registro` when given.
#include <QProcessEnvironment>
#include <QString>

namespace valdoria::testing {

inline QProcessEnvironment ambienteDuravel(const QString& biblioteca, const QString& pasta, int parar,
                                           const QString& registro = {})
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), biblioteca);
    env.insert(QStringLiteral("DURAVEL_PASTA"), pasta);
    env.insert(QStringLiteral("DURAVEL_PARAR"), QString::number(parar));
    env.insert(QStringLiteral("DURAVEL_REGISTRO"), registro);
    return env;
}

} // namespace valdoria::testing
