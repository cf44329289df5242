#include "travabanco.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace valdoria::data {

namespace {

// "host:path" and "host/port:path" name a database on a server; a drive letter is still a path.
bool noServidor(const QString& banco)
{
    return banco.indexOf(QLatin1Char(':')) > 1;
}

} // namespace

TravaBanco::~TravaBanco()
{
    soltar();
}

void TravaBanco::soltar()
{
    if (fd_ >= 0)
        ::close(fd_);  // closing the descriptor releases the lock
    fd_ = -1;
}

QString TravaBanco::arquivoTrava(const QString& banco)
{
    const QFileInfo info(banco);
    const QString real = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    return real + QStringLiteral(".lock");
}

QString TravaBanco::tomar(const QString& banco)
{
    soltar();
    if (banco.trimmed().isEmpty() || noServidor(banco))
        return {};
    const QString caminho = arquivoTrava(banco);
    // Close-on-exec: a program started from here (the TEF program) must not inherit the lock and
    // keep it after this checkout has gone.
    const int fd = ::open(QFile::encodeName(caminho).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return QStringLiteral("Não foi possível criar o arquivo de trava %1: %2")
            .arg(caminho, QString::fromLocal8Bit(std::strerror(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int erro = errno;
        ::close(fd);
        if (erro == EWOULDBLOCK)
            return QStringLiteral("O banco de dados %1 já está em uso por outro caixa aberto neste computador.")
                .arg(QDir::toNativeSeparators(banco));
        return QStringLiteral("Não foi possível travar o arquivo %1: %2")
            .arg(caminho, QString::fromLocal8Bit(std::strerror(erro)));
    }
    fd_ = fd;
    return {};
}

} // namespace valdoria::data
