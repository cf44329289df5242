#pragma once

#include <QString>
#include <optional>

namespace valdoria::app {

// [Banco] host is a server name, optionally followed by "/" and a port number.
struct EnderecoServidor {
    QString host;
    std::optional<int> porta;  // empty when the text after "/" is not a number
    QString textoPorta;        // the text after "/", for the operator's message
};

constexpr int PortaFirebird = 3050;

// Host and port of the second server connection: a bare name gets 3050.
EnderecoServidor enderecoServidor(const QString& servidorHost);
// The name probed before connecting: the text before the first "/", or the whole text.
QString hostSonda(const QString& servidorHost);

// TestarPortaServidor's reading: split at the first ":" or "/"; the port runs up to the next one.
struct AlvoTeste {
    QString host;
    int porta = PortaFirebird;
};
AlvoTeste alvoTestePorta(const QString& servidorHost);

// Opens and closes a TCP connection; false when it does not connect within `msLimite`.
bool conectarTcp(const QString& host, int porta, int msLimite);

} // namespace valdoria::app
