/*
 * Tests the EAD signature that is added to the end of a text file. SetUp makes a fresh 1024-bit
 * RSA key pair with the openssl command-line tool and writes a small sample file into a per-test
 * folder. The file is signed either through assinarArquivoEAD or through the admin program named
 * by VALDORIA_ADMIN. conferirAssinado then recovers the raw signature block with the public key
 * and compares it byte by byte. Other tests cover md5Arquivo, an unreadable key that triggers the
 * retry prompt, and a key of the wrong size.
 */
#include "fiscal/ead.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::fiscal;
using valdoria::testing::TestFolder;

namespace {

QByteArray ler(const QString& arquivo)
{
    QFile f(arquivo);
    // A file that cannot be opened gives an empty array, so a missing file reads as empty content
    // instead of failing here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void escrever(const QString& arquivo, const QByteArray& conteudo)
{
    QFile f(arquivo);
    // Because this helper returns void, a failed ASSERT only leaves the helper; the calling test
    // keeps running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

// Runs a program and gives its exit code; the standard error goes into the failure text.
int executar(const QString& programa, const QStringList& argumentos, QByteArray* saida = nullptr)
{
    QProcess p;
    p.start(programa, argumentos);
    // After a 60-second timeout the helper returns -1 without reading any output, so every
    // caller's comparison with 0 fails.
    if (!p.waitForFinished(60000))
        return -1;
    if (saida)
        *saida = p.readAllStandardOutput();
    if (p.exitCode() != 0)
        ADD_FAILURE() << programa.toStdString() << ": " << p.readAllStandardError().constData();
    return p.exitCode();
}

// Test keys are made for each run, with the openssl tool.
class AssinaturaEAD : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "-traditional" writes the private key in the older PKCS#1 PEM form rather than PKCS#8.
        ASSERT_EQ(executar("openssl", {"genrsa", "-traditional", "-out", chave, "1024"}), 0);
        ASSERT_EQ(executar("openssl", {"rsa", "-in", chave, "-pubout", "-out", publica}), 0);
        // The sample mixes LF and CR LF endings, has no final line ending and contains accented
        // characters, so signing must normalise all of them.
        escrever(arquivo, "linha 1\nlinha 2 com acentuação\r\n\r\nlinha 4");
    }

    // Checks the signed file: CR LF lines, the EAD line last, and the signature opened with the
    // public key giving the byte 16, the MD5 of the file without the EAD line, and zeros.
    void conferirAssinado()
    {
        // After signing, every line ends in CR LF, including the last one, which had no ending in
        // the sample.
        const QByteArray corpo = "linha 1\r\nlinha 2 com acentuação\r\n\r\nlinha 4\r\n";
        const QByteArray conteudo = ler(arquivo);
        ASSERT_TRUE(conteudo.startsWith(corpo));
        const QByteArray linhaEad = conteudo.mid(corpo.size());
        // The line is "EAD", then 256 hex digits (128 bytes, the size of a 1024-bit RSA block),
        // then CR LF: 3 + 256 + 2 = 261 bytes.
        ASSERT_EQ(linhaEad.size(), 3 + 256 + 2);
        EXPECT_TRUE(linhaEad.startsWith("EAD"));
        EXPECT_TRUE(linhaEad.endsWith("\r\n"));
        const QByteArray hex = linhaEad.mid(3, 256);
        EXPECT_EQ(hex, hex.toUpper());

        escrever(dir.file("assinatura.bin"), QByteArray::fromHex(hex));
        QByteArray aberto;
        // With rsa_padding_mode:none, openssl returns the whole 128-byte decrypted block
        // unchanged, so its exact layout can be compared.
        ASSERT_EQ(executar("openssl", {"pkeyutl", "-verifyrecover", "-pubin", "-inkey", publica,
                                       "-pkeyopt", "rsa_padding_mode:none",
                                       "-in", dir.file("assinatura.bin")}, &aberto), 0);
        const QByteArray md5 = QCryptographicHash::hash(corpo, QCryptographicHash::Md5);
        // Layout of the expected block: 1 byte, 16 MD5 bytes, then 128 - 17 = 111 zero bytes.
        EXPECT_EQ(aberto, char(16) + md5 + QByteArray(128 - 17, '\0'));
    }

    // dir is declared before the paths because members are initialised in declaration order and
    // each path calls dir.file.
    TestFolder dir;
    const QString chave = dir.file("chave.pem");
    const QString publica = dir.file("publica.pem");
    const QString arquivo = dir.file("movimento.txt");
};

TEST_F(AssinaturaEAD, LinhaConfereComAChavePublica)
{
    // An empty string means success; any other text is the error message.
    ASSERT_EQ(assinarArquivoEAD(arquivo, chave), "");
    conferirAssinado();
}

TEST_F(AssinaturaEAD, ComandoDeAdministracao)
{
    // If VALDORIA_ADMIN is unset, no process runs, executar returns -1 and the assertion fails.
    ASSERT_EQ(executar(qEnvironmentVariable("VALDORIA_ADMIN"), {"ead-sign", arquivo, chave}), 0);
    conferirAssinado();
}

TEST_F(AssinaturaEAD, Md5DoArquivo)
{
    // The 10000 bytes must be hashed across block boundaries to match the one-shot hash.
    const QByteArray grande(10000, 'x');   // more than two read blocks
    escrever(arquivo, grande);
    EXPECT_EQ(md5Arquivo(arquivo), QCryptographicHash::hash(grande, QCryptographicHash::Md5));
    // A missing file gives an empty result, not the MD5 of empty input.
    EXPECT_TRUE(md5Arquivo(dir.file("nao-existe.txt")).isEmpty());
}

TEST_F(AssinaturaEAD, ChaveIlegivelPerguntaENaoMexeNoArquivo)
{
    const QByteArray antes = ler(arquivo);
    // Scripted answers are used in order: Yes retries once, No gives up, so the error dialog is
    // shown exactly twice.
    ScriptedPrompts prompts;
    prompts.answerYes();
    prompts.answerNo();
    EXPECT_FALSE(assinarArquivoEAD(arquivo, dir.file("sem-chave.pem"), prompts));
    ASSERT_EQ(prompts.shown().size(), 2u);
    EXPECT_EQ(prompts.shown().front().caption, "Erro");
    EXPECT_TRUE(prompts.lastText().startsWith(
        "Erro ao assinar o arquivo!\rMensagem: Não foi possível ler a chave privada. "));
    EXPECT_TRUE(prompts.lastText().endsWith("\rDeseja tentar outra vez?"));
    // A failed signature leaves the file byte-for-byte as it was.
    EXPECT_EQ(ler(arquivo), antes);
}

TEST_F(AssinaturaEAD, RecusaChaveDeOutroTamanho)
{
    const QString outra = dir.file("chave2048.pem");
    // A 2048-bit key is refused, and the refusal text names the required size.
    ASSERT_EQ(executar("openssl", {"genrsa", "-out", outra, "2048"}), 0);
    EXPECT_TRUE(assinarArquivoEAD(arquivo, outra).contains("1024 bits"));
}

} // namespace
