#include "gravacaoarquivo.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace valdoria {

namespace {

QString falha(const QString& caminho, int erro)
{
    return QStringLiteral("Não foi possível gravar %1: %2").arg(caminho, qt_error_string(erro));
}

// A file descriptor closed when it goes out of scope, unless it was handed over.
class Descritor {
public:
    explicit Descritor(int fd) : fd_(fd) {}
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    ~Descritor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int soltar() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The temporary file, removed when it goes out of scope unless it was put in place.
class Temporario {
public:
    explicit Temporario(QByteArray nome) : nome_(std::move(nome)) {}
    Temporario(const Temporario&) = delete;
    Temporario& operator=(const Temporario&) = delete;
    ~Temporario()
    {
        if (!colocado_)
            ::unlink(nome_.constData());
    }
    const char* nome() const { return nome_.constData(); }
    void colocado() { colocado_ = true; }

private:
    QByteArray nome_;
    bool colocado_ = false;
};

// write() may take only part of the bytes, or be interrupted by a signal before taking any.
bool escreverTudo(int fd, const char* dados, qsizetype tamanho)
{
    while (tamanho > 0) {
        const ssize_t n = ::write(fd, dados, size_t(std::min<qsizetype>(tamanho, qsizetype(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        dados += n;
        tamanho -= n;
    }
    return true;
}

int sincronizar(int fd)
{
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

// The file a chain of symbolic links ends at, as a name that need not exist yet.
QString destinoFinal(const QString& caminho)
{
    QFileInfo info(caminho);
    for (int profundidade = 0; info.isSymLink() && profundidade < 40; ++profundidade)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? caminho : info.filePath();
}

} // namespace

QString gravarArquivo(const QString& caminho, const QByteArray& conteudo)
{
    const QFileInfo destino(destinoFinal(caminho));
    const QByteArray nome = QFile::encodeName(destino.absoluteFilePath());
    const QByteArray pasta = QFile::encodeName(destino.absolutePath());

    mode_t modo = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    if (struct stat atual{}; ::stat(nome.constData(), &atual) == 0)
        modo = atual.st_mode & 07777;

    // Created exclusively, so that two writers of the same file never share a temporary file.
    QByteArray modelo = pasta + "/." + QFile::encodeName(destino.fileName()) + ".XXXXXX";
    Descritor fd(::mkostemp(modelo.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return falha(caminho, errno);
    Temporario temporario(modelo);

    if (::fchmod(fd.get(), modo) != 0 || !escreverTudo(fd.get(), conteudo.constData(), conteudo.size()))
        return falha(caminho, errno);
    if (const int erro = sincronizar(fd.get()); erro != 0)
        return falha(caminho, erro);
    // On Linux the descriptor is gone even when close() is interrupted; the data was synced above.
    if (::close(fd.soltar()) != 0 && errno != EINTR)
        return falha(caminho, errno);
    if (::rename(temporario.nome(), nome.constData()) != 0)
        return falha(caminho, errno);
    temporario.colocado();

    // The rename itself lives in the folder: without this a crash could bring back the old file.
    // File systems that cannot sync a folder say so with EINVAL; there is nothing more to do there.
    const Descritor dir(::open(pasta.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return falha(caminho, errno);
    if (const int erro = sincronizar(dir.get()); erro != 0 && erro != EINVAL && erro != ENOTSUP)
        return falha(caminho, erro);
    return {};
}

} // namespace valdoria
