/*
 * Parses the [Banco] server text in the ways the program needs, and probes a TCP port.
 * enderecoServidor and hostSonda split only at "/", while alvoTestePorta also accepts ":".
 * conectarTcp is the probe that InternetConectada falls back on.
 */
#include "servidor.h"

#include <QRegularExpression>
#include <QTcpSocket>

namespace valdoria::app {

EnderecoServidor enderecoServidor(const QString& servidorHost)
{
    EnderecoServidor e;
    const qsizetype barra = servidorHost.indexOf(QLatin1Char('/'));
    // Without "/", the whole text is the host and the Firebird default port applies.
    if (barra < 0) {
        e.host = servidorHost;
        e.porta = PortaFirebird;
        return e;
    }
    e.host = servidorHost.left(barra);
    e.textoPorta = servidorHost.mid(barra + 1);
    bool ok = false;
    // The port text is trimmed only for the conversion. "srv/ 3051" gives 3051, while "srv/abc" or
    // "srv/70000" leave porta empty and keep the text for the message.
    const int porta = e.textoPorta.trimmed().toInt(&ok);
    if (ok && porta > 0 && porta < 65536)
        e.porta = porta;
    return e;
}

QString hostSonda(const QString& servidorHost)
{
    const qsizetype barra = servidorHost.indexOf(QLatin1Char('/'));
    return barra < 0 ? servidorHost : servidorHost.left(barra);
}

AlvoTeste alvoTestePorta(const QString& servidorHost)
{
    static const QRegularExpression separador(QStringLiteral("[:/]"));
    const qsizetype i = servidorHost.indexOf(separador);
    if (i >= 0) {
        const QString host = servidorHost.left(i).trimmed();
        const QString resto = servidorHost.mid(i + 1);
        const qsizetype fim = resto.indexOf(separador);
        const QString porta = (fim < 0 ? resto : resto.left(fim)).trimmed();
        // Example: "srv:3051/banco" gives srv and 3051. "srv:" or ":3051" has an empty part and
        // falls back to the whole trimmed text with 3050.
        if (!host.isEmpty() && !porta.isEmpty())
            return {host, porta.toInt()};  // a port that is not a number cannot connect
    }
    return {servidorHost.trimmed(), PortaFirebird};
}

bool conectarTcp(const QString& host, int porta, int msLimite)
{
    if (host.isEmpty() || porta <= 0 || porta > 65535)
        return false;
    QTcpSocket socket;
    socket.connectToHost(host, quint16(porta));
    const bool conectou = socket.waitForConnected(msLimite);
    // abort drops the socket at once whether or not it connected; only the outcome of the wait is
    // returned.
    socket.abort();
    return conectou;
}

} // namespace valdoria::app
