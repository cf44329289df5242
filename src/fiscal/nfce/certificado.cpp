/*
 * Reads an A1 certificate from PKCS#12 bytes with OpenSSL and answers questions about it: its
 * validity dates, holder name and CNPJ, its DER encoding, and RSA-SHA1 signatures made with its
 * key. Loading goes through carregar to deBytes. deBytes first makes sure the providers are
 * loaded, then keeps only the private key and the leaf certificate in shared pointers, and the
 * accessors read those two. problemaCertificado combines validade, inicioValidade and cnpj into
 * one refusal phrase.
 */
#include "fiscal/nfce/certificado.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace valdoria::fiscal::nfce {

void prepararOpenSsl()
{
    // call_once makes concurrent first calls wait for a single load, so the providers are loaded
    // once per process even when certificates are opened from several threads.
    static std::once_flag uma;
    std::call_once(uma, [] {
        // Loading a provider by hand turns off the implicit default one: load both.
        OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER_load(nullptr, "legacy");
    });
}

namespace {

QString erroOpenSsl()
{
    // Takes the earliest queued error code and then empties the queue, so a later call does not
    // report this error again; an empty queue gives empty text, and the caller's message then has
    // no suffix.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return {};
    char texto[256];
    ERR_error_string_n(e, texto, sizeof texto);
    return QString::fromLatin1(texto);
}

QDateTime data(const ASN1_TIME* t)
{
    struct tm tm{};
    // A null or unconvertible time gives an invalid QDateTime, and problemaCertificado treats an
    // invalid date as no limit.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    // struct tm counts years from 1900 and months from 0, hence the +1900 and the +1; the result
    // is marked as UTC.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), QTimeZone::utc());
}

} // namespace

Resultado<CertificadoA1> CertificadoA1::carregar(const QString& arquivo, const QString& senha)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return Resultado<CertificadoA1>::falha(QStringLiteral("Certificado digital não encontrado: ") + arquivo);
    return deBytes(f.readAll(), senha);
}

Resultado<CertificadoA1> CertificadoA1::deBytes(const QByteArray& pkcs12, const QString& senha)
{
    using R = Resultado<CertificadoA1>;
    prepararOpenSsl();
    // Clearing the queue first keeps errors left by earlier OpenSSL work from being shown as the
    // reason this file failed.
    ERR_clear_error();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pkcs12.constData(), int(pkcs12.size())), BIO_free);
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12_bio(bio.get(), nullptr), PKCS12_free);
    if (!p12)
        return R::falha(QStringLiteral("Arquivo de certificado inválido (PKCS#12). ") + erroOpenSsl());
    EVP_PKEY* chave = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cadeia = nullptr;
    const QByteArray s = senha.toUtf8();
    // PKCS12_parse hands back a key, a certificate and a chain that this code owns, so each must
    // be freed on every path below.
    if (PKCS12_parse(p12.get(), s.constData(), &chave, &cert, &cadeia) != 1) {
        const QString e = erroOpenSsl();
        return R::falha(QStringLiteral("Não foi possível abrir o certificado: senha incorreta ou "
                                       "formato não suportado. ") + e);
    }
    // The extra chain certificates are not kept; only the key and the leaf certificate go into the
    // object.
    sk_X509_pop_free(cadeia, X509_free);
    // A parse can succeed without a key or without a certificate, so whichever one came back is
    // freed before failing.
    if (!chave || !cert) {
        EVP_PKEY_free(chave);
        X509_free(cert);
        return R::falha(QStringLiteral("O certificado não contém a chave privada."));
    }
    CertificadoA1 c;
    // shared_ptr with OpenSSL's free functions makes copies share one key and one certificate,
    // which are released with the last copy.
    c.chave_.reset(chave, EVP_PKEY_free);
    c.certificado_.reset(cert, X509_free);
    return R::ok(std::move(c));
}

QDateTime CertificadoA1::validade() const { return data(X509_get0_notAfter(certificado_.get())); }
QDateTime CertificadoA1::inicioValidade() const { return data(X509_get0_notBefore(certificado_.get())); }

QString CertificadoA1::titular() const
{
    X509_NAME* nome = X509_get_subject_name(certificado_.get());
    // Searching from -1 finds the first CN entry, so a subject with several CNs is named by its
    // first one.
    const int i = X509_NAME_get_index_by_NID(nome, NID_commonName, -1);
    if (i < 0)
        return {};
    const ASN1_STRING* dado = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, i));
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 allocates the buffer and returns its length, or a negative value on
    // failure; the buffer is freed once it has been copied into the QString.
    const int n = ASN1_STRING_to_UTF8(&utf8, dado);
    if (n < 0)
        return {};
    const QString cn = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
    OPENSSL_free(utf8);
    return cn;
}

namespace {

// ICP-Brasil e-CNPJ certificates carry the holder's CNPJ in an otherName of the subject
// alternative name (OID 2.16.76.1.3.3), whatever their CN says.
QString cnpjDoNomeAlternativo(X509* certificado)
{
    std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> nomes(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificado, NID_subject_alt_name, nullptr, nullptr)),
        GENERAL_NAMES_free);
    if (!nomes)
        return {};
    // With no_name set to 1, the text is read only as dotted numbers; if the object cannot be
    // built, the loop does not run and the result is empty.
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> oid(OBJ_txt2obj("2.16.76.1.3.3", 1), ASN1_OBJECT_free);
    for (int i = 0; oid && i < sk_GENERAL_NAME_num(nomes.get()); ++i) {
        const GENERAL_NAME* nome = sk_GENERAL_NAME_value(nomes.get(), i);
        if (nome->type != GEN_OTHERNAME || OBJ_cmp(nome->d.otherName->type_id, oid.get()) != 0)
            continue;
        const ASN1_TYPE* valor = nome->d.otherName->value;
        if (!valor || (valor->type != V_ASN1_OCTET_STRING && valor->type != V_ASN1_UTF8STRING
                       && valor->type != V_ASN1_PRINTABLESTRING && valor->type != V_ASN1_IA5STRING))
            continue;
        const ASN1_STRING* texto = valor->value.asn1_string;
        const QByteArray bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(texto)), ASN1_STRING_length(texto));
        // Non-digits are dropped and the last 14 digits are kept: a value holding 20 digits yields
        // its final 14, while one with fewer than 14 is skipped and the next entry is tried.
        QString digitos;
        for (const char c : bytes)
            if (c >= '0' && c <= '9')
                digitos += QLatin1Char(c);
        if (digitos.size() >= 14)
            return digitos.right(14);
    }
    return {};
}

} // namespace

QString CertificadoA1::cnpj() const
{
    // The alternative name wins over the CN; the CN is read only when no usable otherName is
    // found.
    if (const QString alternativo = cnpjDoNomeAlternativo(certificado_.get()); !alternativo.isEmpty())
        return alternativo;
    // The CN must end in a colon followed by exactly 14 digits: "NAME:12345678000190" gives
    // "12345678000190", while a CN with other text after the digits gives nothing.
    const auto m = QRegularExpression(QStringLiteral(":(\\d{14})$")).match(titular());
    return m.hasMatch() ? m.captured(1) : QString();
}

QByteArray CertificadoA1::derBase64() const
{
    unsigned char* der = nullptr;
    // With a null output pointer, i2d_X509 allocates the DER buffer itself; the buffer is freed
    // after it has been copied.
    const int n = i2d_X509(certificado_.get(), &der);
    if (n <= 0)
        return {};
    const QByteArray b(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return b.toBase64();
}

QByteArray CertificadoA1::assinarSha1(const QByteArray& dados) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t tamanho = 0;
    // EVP_DigestSign is called twice. The first call has no buffer and gives the maximum signature
    // size; the second writes the signature, and the resize trims to the real length. Any failure
    // returns an empty array.
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, chave_.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &tamanho,
                          reinterpret_cast<const unsigned char*>(dados.constData()), dados.size()) != 1)
        return {};
    QByteArray assinatura(int(tamanho), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(assinatura.data()), &tamanho,
                       reinterpret_cast<const unsigned char*>(dados.constData()), dados.size()) != 1)
        return {};
    assinatura.resize(int(tamanho));
    return assinatura;
}

QString problemaCertificado(const CertificadoA1& certificado, const QString& cnpjEmitente, const QDateTime& agora)
{
    // The dates are shown in local time as dd/MM/yyyy, although the certificate holds them in UTC.
    const auto dia = [](const QDateTime& d) { return d.toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy")); };
    const QDateTime fim = certificado.validade();
    // The checks run in this order: expiry, then not yet valid, then CNPJ. Only the first problem
    // found is reported.
    if (fim.isValid() && agora > fim)
        return QStringLiteral("vencido em ") + dia(fim);
    const QDateTime inicio = certificado.inicioValidade();
    if (inicio.isValid() && agora < inicio)
        return QStringLiteral("válido somente a partir de ") + dia(inicio);
    // The issuer's CNPJ may arrive formatted, so only its digits count; anything other than 14
    // digits skips the comparison.
    QString emitente = cnpjEmitente;
    emitente.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    const QString titular = certificado.cnpj();
    // Example: the holder 12345678000190 and the issuer 12.345.678/0002-71 (12345678000271) share
    // the root 12345678, so they pass.
    if (!titular.isEmpty() && emitente.size() == 14 && titular.left(8) != emitente.left(8))
        return QStringLiteral("de outro CNPJ (") + titular + QStringLiteral(", a empresa emitente é ") + emitente
            + QLatin1Char(')');
    return {};
}

} // namespace valdoria::fiscal::nfce
