/*
 * Builds, checks and completes the 44-digit NFC-e access key. semDigito joins the fixed-width
 * fields into 43 digits, digito computes the modulo-11 check digit over them, and valida applies
 * the same check to a whole key; codigoAleatorio draws the 8-digit numeric field.
 */
#include "fiscal/nfce/chave.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

namespace valdoria::fiscal::nfce {

QString ChaveAcesso::semDigito() const
{
    // The widths 2+4+14+2+3+9+1+8 add up to 43. rightJustified pads with zeros but does not cut a
    // longer value.
    const QString digitosCnpj = QString(cnpj).remove(QRegularExpression(QStringLiteral("\\D")));
    return QString::number(cUF).rightJustified(2, QLatin1Char('0'))
        + emissao.toString(QStringLiteral("yyMM"))
        + digitosCnpj.rightJustified(14, QLatin1Char('0'))
        + QString::number(modelo).rightJustified(2, QLatin1Char('0'))
        + QString::number(serie).rightJustified(3, QLatin1Char('0'))
        + QString::number(numero).rightJustified(9, QLatin1Char('0'))
        + QString::number(tipoEmissao)
        + codigoNumerico.rightJustified(8, QLatin1Char('0'));
}

int ChaveAcesso::digito(const QString& digitos)
{
    int soma = 0;
    int peso = 2;
    // Example "12": 2×2 + 1×3 = 7, 7 % 11 = 7, and the digit is 11 − 7 = 4; the weight goes back
    // to 2 after 9.
    for (auto i = digitos.size() - 1; i >= 0; --i) {
        soma += digitos.at(i).digitValue() * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

bool ChaveAcesso::valida(const QString& chave)
{
    if (chave.size() != 44)
        return false;
    for (const QChar c : chave)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return digito(chave.left(43)) == chave.at(43).digitValue();
}

QString ChaveAcesso::codigoAleatorio(qint64 numero)
{
    static const QStringList fracos{QStringLiteral("12345678"), QStringLiteral("23456789"),
        QStringLiteral("87654321"), QStringLiteral("98765432"), QStringLiteral("01234567"),
        QStringLiteral("76543210")};
    // The document number is padded to 8 digits and cut to its last 8, so 123 gives "00000123",
    // which the drawn code must not equal.
    const QString nNF = QString::number(numero).rightJustified(8, QLatin1Char('0')).right(8);
    for (;;) {
        const QString c = QString::number(QRandomGenerator::system()->bounded(100000000u))
                              .rightJustified(8, QLatin1Char('0'));
        // A draw is rejected and repeated when it equals that number, appears in the list, or
        // repeats its first digit in all 8 places.
        if (c == nNF || fracos.contains(c) || c.count(c.at(0)) == c.size())
            continue;
        return c;
    }
}

} // namespace valdoria::fiscal::nfce
