/*
 * Signs a text file with an EAD line. The RSA private key is read from a PEM file and must be 1024
 * bits. The file's line ends are rewritten to CR LF, and the MD5 of that text goes into a 128-byte
 * block. The block is signed with a raw RSA private-key operation, and "EAD" plus the signature in
 * upper-case hex is appended as the last line. The whole result is written in one call, and the
 * Prompts overload repeats the attempt while the operator agrees. md5Arquivo hashes a file's
 * stored bytes separately, and caminhoChaveEAD reads the key path from the INI file.
 */
#include "ead.h"

#include "platform/gravacaoarquivo.h"
#include "platform/inifile.h"
#include "platform/prompts.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace valdoria::fiscal {

namespace {

constexpr int TamanhoBloco = 128;   // 1024-bit key

// Deleters let each OpenSSL object be freed through unique_ptr on every return path.
struct LiberaBio { void operator()(BIO* b) const { BIO_free(b); } };
struct LiberaChave { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct LiberaContexto { void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); } };
struct LiberaMd { void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); } };

// Reports the first error in OpenSSL's queue and clears the rest, so a later call starts from an
// empty queue.
QString erroOpenSsl()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return QStringLiteral("erro desconhecido");
    char texto[256];
    ERR_error_string_n(e, texto, sizeof texto);
    return QString::fromLatin1(texto);
}

// Never ask for a pass phrase on a terminal: an encrypted key simply fails to load.
int semSenha(char*, int, int, void*) { return -1; }

// The file's lines joined with CR LF, the last one ending with CR LF as well.
QByteArray normalizarLinhas(const QByteArray& conteudo)
{
    QByteArray out;
    out.reserve(conteudo.size() + conteudo.size() / 20);
    qsizetype inicio = 0;
    for (qsizetype i = 0; i < conteudo.size(); ++i) {
        const char c = conteudo.at(i);
        if (c != '\r' && c != '\n')
            continue;
        // A lone CR, a lone LF and a CR LF pair each end one line, so "a\nb\r\nc" becomes
        // "a\r\nb\r\nc\r\n". Empty input stays empty.
        out += conteudo.mid(inicio, i - inicio) + "\r\n";
        if (c == '\r' && i + 1 < conteudo.size() && conteudo.at(i + 1) == '\n')
            ++i;
        inicio = i + 1;
    }
    if (inicio < conteudo.size())
        out += conteudo.mid(inicio) + "\r\n";
    return out;
}

std::unique_ptr<EVP_PKEY, LiberaChave> lerChave(const QString& arquivoChave, QString* erro)
{
    ERR_clear_error();
    const QByteArray nome = QFile::encodeName(arquivoChave);
    std::unique_ptr<BIO, LiberaBio> bio(BIO_new_file(nome.constData(), "r"));
    std::unique_ptr<EVP_PKEY, LiberaChave> chave;
    if (bio)
        chave.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, semSenha, nullptr));
    // A non-RSA key, or one whose size is not 128 bytes, is discarded, so the caller sees null
    // with erro set.
    if (!chave)
        *erro = QStringLiteral("Não foi possível ler a chave privada. ") + erroOpenSsl();
    else if (EVP_PKEY_get_base_id(chave.get()) != EVP_PKEY_RSA || EVP_PKEY_get_size(chave.get()) != TamanhoBloco) {
        *erro = QStringLiteral("Não foi possível ler a chave privada. A chave deve ser RSA de 1024 bits.");
        chave.reset();
    }
    return chave;
}

// Raw RSA private-key operation on a block as long as the modulus.
QByteArray operacaoPrivada(EVP_PKEY* chave, const QByteArray& bloco, QString* erro)
{
    std::unique_ptr<EVP_PKEY_CTX, LiberaContexto> ctx(EVP_PKEY_CTX_new(chave, nullptr));
    size_t tamanho = TamanhoBloco;
    QByteArray saida(TamanhoBloco, '\0');
    // With no padding the input must be exactly as long as the modulus, which is why the caller's
    // block is TamanhoBloco bytes.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0
        || EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(saida.data()), &tamanho,
                         reinterpret_cast<const unsigned char*>(bloco.constData()), size_t(bloco.size())) <= 0) {
        *erro = erroOpenSsl();
        return {};
    }
    saida.resize(qsizetype(tamanho));
    return saida;
}

} // namespace

// Hashes the bytes as stored, without the line normalization that signing applies. An empty result
// means the file could not be opened or read, or the digest could not start.
QByteArray md5Arquivo(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::unique_ptr<EVP_MD_CTX, LiberaMd> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) <= 0)
        return {};
    char bloco[4096];
    for (qint64 n; (n = f.read(bloco, sizeof bloco)) > 0;)
        EVP_DigestUpdate(ctx.get(), bloco, size_t(n));
    if (f.error() != QFileDevice::NoError)
        return {};
    QByteArray resumo(EVP_MAX_MD_SIZE, '\0');
    unsigned int tamanho = 0;
    EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(resumo.data()), &tamanho);
    resumo.resize(tamanho);
    return resumo;
}

QString caminhoChaveEAD(const IniFile& ini)
{
    return ini.readString(QStringLiteral("Geral"), QStringLiteral("ChaveEAD"));
}

// Returns an empty string on success and the error text otherwise.
QString assinarArquivoEAD(const QString& arquivo, const QString& arquivoChave)
{
    if (arquivoChave.isEmpty())
        return QStringLiteral("Chave privada de assinatura não configurada.");
    QString erro;
    const auto chave = lerChave(arquivoChave, &erro);
    if (!chave)
        return erro;

    QFile entrada(arquivo);
    if (!entrada.open(QIODevice::ReadOnly))
        return QStringLiteral("Não foi possível ler ") + arquivo + QStringLiteral(": ") + entrada.errorString();
    const QByteArray texto = normalizarLinhas(entrada.readAll());
    if (entrada.error() != QFileDevice::NoError)
        return QStringLiteral("Não foi possível ler ") + arquivo + QStringLiteral(": ") + entrada.errorString();
    entrada.close();

    // The signed text and its EAD line are made in memory and written once: the MD5 is of the very
    // bytes that go to the file, and a write that fails leaves the file as it was.
    const QByteArray resumo = QCryptographicHash::hash(texto, QCryptographicHash::Md5);
    // Block layout: byte 0 holds the digest length (16 for MD5), the next 16 bytes hold the
    // digest, and the rest stay zero.
    QByteArray bloco(TamanhoBloco, '\0');
    bloco[0] = char(resumo.size());
    bloco.replace(1, resumo.size(), resumo);

    const QByteArray assinatura = operacaoPrivada(chave.get(), bloco, &erro);
    if (assinatura.isEmpty())
        return erro;
    // The 128-byte signature becomes 256 hex characters. Because the normalized text already ends
    // in CR LF, the EAD line always starts a new last line.
    return gravarArquivo(arquivo, texto + "EAD" + assinatura.toHex().toUpper() + "\r\n");
}

// Returns true once a signing attempt succeeds, and false when the operator declines to retry.
bool assinarArquivoEAD(const QString& arquivo, const QString& arquivoChave, Prompts& prompts)
{
    for (;;) {
        const QString erro = assinarArquivoEAD(arquivo, arquivoChave);
        if (erro.isEmpty())
            return true;
        if (!prompts.question(QStringLiteral("Erro ao assinar o arquivo!\rMensagem: ") + erro
                                  + QStringLiteral("\rDeseja tentar outra vez?"),
                              QStringLiteral("Erro"), PromptIcon::Error))
            return false;
    }
}

} // namespace valdoria::fiscal
