#pragma once

#include <QByteArray>
#include <QString>

namespace valdoria {

// How an HTTP request of the program is made: the authorities trusted beyond the system's own
// (a PEM file; empty: the system's only) and how long the whole exchange may take.
struct OpcoesHttp {
    QString caBundle;
    int timeoutMs = 30000;
};

// The outcome of one request. `transporte` false: no answer came (no connection, TLS refused,
// time-out, the answer lost midway); `erro` tells why. Otherwise `status` and `corpo` are the
// server's.
struct RespostaHttp {
    bool transporte = false;
    int status = 0;
    QByteArray corpo;
    QString erro;

    bool sucesso() const { return transporte && status >= 200 && status < 300; }
};

// POST of `corpo` as JSON to `endereco` (http or https; a server certificate is always checked).
// A non-empty `token` goes as the bearer credential. Synchronous: the screens wait for it.
RespostaHttp PostHttp(const QString& endereco, const QString& token, const QByteArray& corpo,
                      const OpcoesHttp& opcoes = {});

// GET and DELETE of `endereco`, with the same checks and credential as PostHttp.
RespostaHttp GetHttp(const QString& endereco, const QString& token, const OpcoesHttp& opcoes = {});
RespostaHttp DeleteHttp(const QString& endereco, const QString& token, const OpcoesHttp& opcoes = {});

// Sets up libcurl once for the whole process (not thread-safe itself: the first call does it).
void iniciarCurl();

} // namespace valdoria
