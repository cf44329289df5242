/*
 * Keeps a single running copy per user and data folder over a local socket. primeira must run
 * before the event loop: it either hands a request to a copy already listening, or becomes the
 * listener itself. atender then reads each later start's request and emits chamada.
 */
#include "instancia.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <unistd.h>

namespace valdoria::app {

namespace {
// The request a later start sends; the listener looks for it without the newline.
const QByteArray Pedido = "mostrar\n";
}

InstanciaUnica::InstanciaUnica(QString chave, QObject* parent) : QObject(parent), chave_(std::move(chave))
{
    // The socket file is accessible only to the user who created it.
    servidor_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&servidor_, &QLocalServer::newConnection, this, &InstanciaUnica::atender);
}

QString InstanciaUnica::chavePara(const QString& pastaSistema)
{
    const QByteArray pasta = QDir(pastaSistema).absolutePath().toUtf8();
    const QByteArray resumo = QCryptographicHash::hash(pasta, QCryptographicHash::Sha1).toHex().left(16);
    // For user id 1000 this gives "valdoria-pdv-1000-" plus 16 hex digits of the SHA-1 of the
    // absolute folder path, so a relative and an absolute spelling of one folder share one name.
    return QStringLiteral("valdoria-pdv-%1-%2").arg(::getuid()).arg(QString::fromLatin1(resumo));
}

bool InstanciaUnica::primeira()
{
    QLocalSocket outra;
    outra.connectToServer(chave_);
    if (outra.waitForConnected(1000)) {
        outra.write(Pedido);
        outra.waitForBytesWritten(1000);
        outra.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket file left by a copy that crashed is removed before listening.
    QLocalServer::removeServer(chave_);
    servidor_.listen(chave_);
    return true;
}

void InstanciaUnica::atender()
{
    // Drains every pending connection, not just one per signal.
    while (QLocalSocket* cliente = servidor_.nextPendingConnection()) {
        connect(cliente, &QLocalSocket::disconnected, cliente, &QObject::deleteLater);
        auto ler = [this, cliente] {
            if (cliente->readAll().contains(Pedido.trimmed()))
                emit chamada();
        };
        connect(cliente, &QLocalSocket::readyRead, this, ler);
        // Bytes that arrived before readyRead was connected raise no signal, so they are read at
        // once.
        if (cliente->bytesAvailable() > 0)
            ler();
    }
}

} // namespace valdoria::app
