/*
 * Turns SIGTERM, SIGINT and SIGHUP into a normal exit of the Qt event loop through a socket pair.
 * The handler writes one byte to one end. A notifier on the other end, run by the event loop,
 * reads the byte and calls QCoreApplication::exit(0).
 */
#include "sinais.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace valdoria::app {

namespace {

int canal[2] = {-1, -1};

void aoReceber(int)
{
    const char c = 1;
    [[maybe_unused]] const auto escrito = ::write(canal[0], &c, 1);
}

} // namespace

void encerrarComSinais()
{
    // A second call does nothing once the pair exists; if socketpair fails, no handler is
    // installed.
    if (canal[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, canal) != 0)
        return;
    // The handler only writes a byte; the quitting happens on the event loop.
    auto* aviso = new QSocketNotifier(canal[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(aviso, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char c = 0;
        [[maybe_unused]] const auto lido = ::read(canal[1], &c, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction acao {};
    acao.sa_handler = aoReceber;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    for (int sinal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sinal, &acao, nullptr);
}

} // namespace valdoria::app
