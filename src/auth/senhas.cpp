/*
 * Hashes passwords into the text "pbkdf2-sha256$iterations$salt$hash" and checks a typed password
 * against that text or against a stored plain password. gerarHashSenha draws a random salt,
 * derives with PBKDF2-HMAC-SHA256 and joins the four parts with '$'. conferirSenha splits the
 * stored text and reruns the derivation with the stored count and salt. Both the hash path and the
 * plain path compare through iguais.
 */
#include "senhas.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace valdoria::auth {

namespace {

const QString Prefixo = QStringLiteral("pbkdf2-sha256");
constexpr int Iteracoes = 100000;
constexpr int TamanhoSal = 16;
constexpr int TamanhoHash = 32;

// On an OpenSSL failure this returns an empty array, which iguais never accepts, so a failed
// derivation refuses the password.
QByteArray derivar(const QString& senha, const QByteArray& sal, int iteracoes)
{
    const QByteArray texto = senha.toUtf8();
    QByteArray saida(TamanhoHash, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(texto.constData(), int(texto.size()),
                          reinterpret_cast<const unsigned char*>(sal.constData()), int(sal.size()), iteracoes,
                          EVP_sha256(), TamanhoHash, reinterpret_cast<unsigned char*>(saida.data()))
        != 1)
        return {};
    return saida;
}

bool iguais(const QByteArray& a, const QByteArray& b)
{
    // An empty operand never matches. Different lengths return before the constant-time compare,
    // which only runs on equal sizes.
    return a.size() == b.size() && !a.isEmpty() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

QString gerarHashSenha(const QString& senha)
{
    QByteArray sal(TamanhoSal, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(sal.data()), TamanhoSal);
    const QByteArray hash = derivar(senha, sal, Iteracoes);
    return QStringList{Prefixo, QString::number(Iteracoes), QString::fromLatin1(sal.toBase64()),
                       QString::fromLatin1(hash.toBase64())}
        .join(QLatin1Char('$'));
}

ConferenciaSenha conferirSenha(const QString& armazenada, const QString& digitada)
{
    // The prefix must be followed by '$', so any other text, including one that merely starts with
    // the prefix, takes the plain-password path.
    if (armazenada.startsWith(Prefixo + QLatin1Char('$'))) {
        const QStringList partes = armazenada.split(QLatin1Char('$'));
        bool ok = false;
        // Exactly four parts are required. Any other count, a count that is not a number, or a
        // count of zero or less is refused before anything is derived.
        const int iteracoes = partes.size() == 4 ? partes.at(1).toInt(&ok) : 0;
        if (!ok || iteracoes <= 0)
            return ConferenciaSenha::Recusada;
        const QByteArray sal = QByteArray::fromBase64(partes.at(2).toLatin1());
        const QByteArray esperado = QByteArray::fromBase64(partes.at(3).toLatin1());
        // The derivation uses the stored count rather than Iteracoes, so hashes made with another
        // count still verify.
        return iguais(derivar(digitada, sal, iteracoes), esperado) ? ConferenciaSenha::Aceita
                                                                    : ConferenciaSenha::Recusada;
    }
    // A plain password left by an older back office: same comparison, also in constant time.
    return iguais(armazenada.toUtf8(), digitada.toUtf8()) ? ConferenciaSenha::AceitaLegada
                                                           : ConferenciaSenha::Recusada;
}

} // namespace valdoria::auth
