/*
 * Picks the data folder: "--pasta X" or "--pasta=X" on the command line, the last one winning,
 * then the VALDORIA_PASTA variable, then the executable's folder; a trailing "--pasta" without a
 * value is ignored.
 */
#include "pastasistema.h"

#include <QCoreApplication>
#include <QDir>

namespace valdoria::app {

QString pastaSistema(const QStringList& argumentos)
{
    QString pasta;
    for (qsizetype i = 0; i < argumentos.size(); ++i) {
        if (argumentos.at(i) == QLatin1String("--pasta") && i + 1 < argumentos.size())
            pasta = argumentos.at(i + 1);
        else if (argumentos.at(i).startsWith(QLatin1String("--pasta=")))
            pasta = argumentos.at(i).mid(8);
    }
    if (pasta.isEmpty())
        pasta = qEnvironmentVariable("VALDORIA_PASTA");
    if (pasta.isEmpty())
        pasta = QCoreApplication::applicationDirPath();
    QString absoluta = QDir(pasta).absolutePath();
    // Trailing slashes go but the root stays: "/dados/" becomes "/dados", "/" stays "/".
    while (absoluta.size() > 1 && absoluta.endsWith(QLatin1Char('/')))
        absoluta.chop(1);
    return absoluta;
}

} // namespace valdoria::app
