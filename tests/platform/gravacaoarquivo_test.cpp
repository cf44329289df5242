/*
 * Tests the platform's whole-file writers, gravarArquivo and IniFile::save. They check that a
 * write replaces the contents, keeps the permissions of an existing file, gives 0644 to a new one,
 * and writes through a symbolic link to its target. After each write the folder is listed to
 * confirm that only the expected names remain. On failure the message must begin with "Não foi
 * possível gravar " and the file's path. The disk-full cases run in the folder from
 * pastaDiscoPequeno, which encherDisco fills to a set number of free bytes, and then require the
 * original contents to be intact.
 */
#include "platform/gravacaoarquivo.h"
#include "platform/inifile.h"
#include "support/discopequeno.h"
#include "support/qstring_gtest.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace valdoria;
using namespace valdoria::testing;

namespace {

// The ASSERTs can only return from this void helper, so a failed open or short write records a
// failure but the calling test goes on.
void escrever(const QString& arquivo, const QByteArray& conteudo)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(conteudo), conteudo.size());
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so a plain 0600 file compares equal to mode_t(0600). If stat fails, the zero-initialised
// struct yields 0 after the EXPECT has already recorded the failure.
mode_t modo(const QString& arquivo)
{
    struct stat s{};
    EXPECT_EQ(::stat(QFile::encodeName(arquivo).constData(), &s), 0);
    return s.st_mode & 07777;
}

// The file is set to 0600 before the write so that the later check can tell kept permissions apart
// from the 0644 a new file gets. The second write, with empty contents, must still succeed and
// leave an empty file rather than removing it.
TEST(GravarArquivo, SubstituiOConteudoSemDeixarSobras)
{
    TestFolder dir;
    const QString arquivo = dir.file("dados.txt");
    escrever(arquivo, "antigo\n");
    ASSERT_EQ(::chmod(QFile::encodeName(arquivo).constData(), 0600), 0);

    EXPECT_EQ(gravarArquivo(arquivo, "novo conteúdo\n"), QString());
    EXPECT_EQ(lerArquivo(arquivo), QByteArray("novo conteúdo\n"));
    EXPECT_EQ(modo(arquivo), mode_t(0600)) << "um arquivo que já existe mantém suas permissões";
    EXPECT_EQ(conteudoPasta(dir.path()), QStringList{"dados.txt"});

    EXPECT_EQ(gravarArquivo(arquivo, {}), QString());
    EXPECT_TRUE(lerArquivo(arquivo).isEmpty());
    EXPECT_EQ(conteudoPasta(dir.path()), QStringList{"dados.txt"});
}

// With no existing file there are no permissions to keep, so the written file must come out as
// exactly 0644.
TEST(GravarArquivo, ArquivoNovoPodeSerLidoPorTodos)
{
    TestFolder dir;
    const QString arquivo = dir.file("novo.xml");
    EXPECT_EQ(gravarArquivo(arquivo, "<a/>"), QString());
    EXPECT_EQ(lerArquivo(arquivo), QByteArray("<a/>"));
    EXPECT_EQ(modo(arquivo), mode_t(0644));
}

// After writing through the link, the link must still be a link and only its target holds the new
// bytes. The folder listing must show just the two names, so the target was not replaced by a file
// beside the link.
TEST(GravarArquivo, LinkSimbolicoGravaOArquivoApontado)
{
    TestFolder dir;
    const QString alvo = dir.file("real.conf");
    escrever(alvo, "antigo");
    ASSERT_TRUE(QFile::link(alvo, dir.file("atalho.conf")));

    EXPECT_EQ(gravarArquivo(dir.file("atalho.conf"), "novo"), QString());
    EXPECT_TRUE(QFileInfo(dir.file("atalho.conf")).isSymLink());
    EXPECT_EQ(lerArquivo(alvo), QByteArray("novo"));
    EXPECT_EQ(conteudoPasta(dir.path()), (QStringList{"atalho.conf", "real.conf"}));
}

// The parent folder does not exist, so the write fails. The error has to name the full path, and
// the test folder must stay empty.
TEST(GravarArquivo, PastaInexistenteDizQualArquivo)
{
    TestFolder dir;
    const QString arquivo = dir.file("nao-existe/dados.txt");
    const QString erro = gravarArquivo(arquivo, "x");
    EXPECT_TRUE(erro.startsWith(QStringLiteral("Não foi possível gravar ") + arquivo + QStringLiteral(": "))) << erro.toStdString();
    EXPECT_EQ(conteudoPasta(dir.path()), QStringList());
}

// Everything in the platform layer that writes a whole file, on a disk that is full (or has less
// room left than the new contents need, so that the first writes succeed and a later one fails).
struct Gravador {
    const char* nome;
    // The free space encherDisco leaves: 0 fails the first write, while 4096 lets part of Grande
    // be written before a later write fails.
    qint64 folga;   // bytes left free on the disk
    // Writes the file at the given path and returns the error text, which is empty on success.
    std::function<QString(const QString& arquivo)> gravar;
};

// Lets gtest print a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Gravador& g, std::ostream* os) { *os << g.nome; }

// 3 * 4096 + 100 = 12388 bytes, more than three 4096-byte blocks, so with 4096 bytes free the
// write runs out of room partway through.
const QByteArray Grande(3 * 4096 + 100, 'n');

class DiscoCheio : public ::testing::TestWithParam<Gravador> {};

TEST_P(DiscoCheio, InformaOArquivoEPreservaOOriginal)
{
    // An empty path means no small disk is available here, and the test hands over to
    // repetirEmDiscoPequeno instead of running.
    const QString pasta = pastaDiscoPequeno();
    if (pasta.isEmpty())
        return repetirEmDiscoPequeno();

    const QString arquivo = QDir(pasta).filePath(QStringLiteral("ValdoriaPDV.ini"));
    // Over 5000 bytes with CRLF line ends, written before the disk is filled, so any later
    // truncation or partial rewrite would show up in the byte comparison.
    const QByteArray original = "[Geral]\r\nImpressora=PADRÃO\r\n" + QByteArray(5000, ';') + "\r\n";
    escrever(arquivo, original);
    encherDisco(pasta, GetParam().folga);

    const QString erro = GetParam().gravar(arquivo);
    EXPECT_TRUE(erro.startsWith(QStringLiteral("Não foi possível gravar ") + arquivo + QStringLiteral(": ")))
        << erro.toStdString();
    // The full original bytes must survive the failed write, and the listing must hold only the
    // INI file and the filler file, with no partial or temporary file left behind.
    EXPECT_EQ(lerArquivo(arquivo), original);
    EXPECT_EQ(conteudoPasta(pasta), (QStringList{"ValdoriaPDV.ini", "enchimento"}));
}

INSTANTIATE_TEST_SUITE_P(
    Escritores, DiscoCheio,
    ::testing::Values(
        Gravador{"gravarArquivo", 0, [](const QString& a) { return gravarArquivo(a, Grande); }},
        Gravador{"gravarArquivo_EscritaParcial", 4096, [](const QString& a) { return gravarArquivo(a, Grande); }},
        Gravador{"IniFile_save", 0,
                 [](const QString& a) {
                     // The very long value makes the saved INI too large for the full disk. save
                     // must return false and pass the error out through its pointer, and that
                     // error is checked like the other writers' results.
                     IniFile ini(a);
                     ini.writeString(QStringLiteral("Geral"), QStringLiteral("Logo"), QString::fromLatin1(Grande));
                     QString erro;
                     EXPECT_FALSE(ini.save(&erro));
                     return erro;
                 }}),
    [](const ::testing::TestParamInfo<Gravador>& info) { return std::string(info.param.nome); });

} // namespace
