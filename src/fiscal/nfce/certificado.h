#pragma once

#include "fiscal/nfce/venda.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace valdoria::fiscal::nfce {

// Loads OpenSSL's default and legacy providers once per process.
void prepararOpenSsl();

// An A1 certificate: private key and certificate read from a PKCS#12 file. Copies share the
// same key. Real A1 files are often protected with RC2-40 or 3DES, which OpenSSL 3 only reads
// with its legacy provider; loading a certificate makes sure that provider is available.
class CertificadoA1 {
public:
    static Resultado<CertificadoA1> carregar(const QString& arquivo, const QString& senha);
    static Resultado<CertificadoA1> deBytes(const QByteArray& pkcs12, const QString& senha);

    EVP_PKEY* chave() const { return chave_.get(); }
    X509* certificado() const { return certificado_.get(); }

    QDateTime validade() const;        // notAfter, UTC
    QDateTime inicioValidade() const;  // notBefore, UTC
    QString titular() const;           // subject CN
    QString cnpj() const;              // the otherName 2.16.76.1.3.3, else the 14 digits after ":" in the CN
    QByteArray derBase64() const;      // the certificate as X509Certificate carries it

    // RSA-SHA1 signature of the bytes with the certificate's key.
    QByteArray assinarSha1(const QByteArray& dados) const;

private:
    std::shared_ptr<EVP_PKEY> chave_;
    std::shared_ptr<X509> certificado_;
};

// What keeps a certificate from signing the issuer's documents at `agora`: outside its validity,
// or of another company (the CNPJ root, its first 8 digits, differs from the issuer's; branches
// share it). A short phrase to follow "Certificado digital " ("vencido em 10/12/2026"); empty
// when it can sign. A certificate that names no CNPJ is not judged on it.
QString problemaCertificado(const CertificadoA1& certificado, const QString& cnpjEmitente, const QDateTime& agora);

} // namespace valdoria::fiscal::nfce
