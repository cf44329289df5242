/*
 * Reads amounts typed with a decimal comma and dotted thousands, and keeps edit fields to such
 * text. separar does the shared parsing: it splits the trimmed text into integer and fraction
 * digits or rejects it. lerValorDigitado turns those parts into a Decimal. ValidadorValor uses the
 * same split to decide Acceptable, and counts digits for text that is only the start of an amount.
 */
#include "valordigitado.h"

namespace valdoria {

namespace {

bool soDigitos(QStringView t)
{
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// "1.234.567": groups of three after the first one of one to three digits.
bool milharesAgrupados(QStringView t)
{
    const QList<QStringView> grupos = t.split(QLatin1Char('.'));
    if (grupos.size() < 2 || grupos.front().isEmpty() || grupos.front().size() > 3)
        return false;
    for (qsizetype i = 0; i < grupos.size(); ++i)
        if (!soDigitos(grupos[i]) || (i > 0 && grupos[i].size() != 3))
            return false;
    return true;
}

struct Partes {
    QString inteiro;
    QString fracao;
};

// Worked cases: "1.234,56" gives 1234 and 56, and "1.500" gives 1500. "50.00" fails the grouping
// (its last group has two digits) and, having a single dot, gives 50 and 00. "1.2.3" is neither
// and is refused.
std::optional<Partes> separar(const QString& texto, int casas)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (const QChar c : t)
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('.') && c != QLatin1Char(','))
            return std::nullopt;
    if (t.count(QLatin1Char(',')) > 1)
        return std::nullopt;

    Partes p;
    if (const qsizetype virgula = t.indexOf(QLatin1Char(',')); virgula >= 0) {
        const QStringView inteiro = QStringView(t).left(virgula);
        p.fracao = t.mid(virgula + 1);
        if (!soDigitos(p.fracao))
            return std::nullopt;
        if (inteiro.contains(QLatin1Char('.'))) {
            if (!milharesAgrupados(inteiro))
                return std::nullopt;
            p.inteiro = inteiro.toString().remove(QLatin1Char('.'));
        } else {
            p.inteiro = inteiro.toString();
        }
    } else if (!t.contains(QLatin1Char('.'))) {
        p.inteiro = t;
    } else if (milharesAgrupados(t)) {
        p.inteiro = QString(t).remove(QLatin1Char('.'));
    } else if (t.count(QLatin1Char('.')) == 1) {
        const qsizetype ponto = t.indexOf(QLatin1Char('.'));
        p.inteiro = t.left(ponto);
        p.fracao = t.mid(ponto + 1);
    } else {
        return std::nullopt;
    }
    // A lone "," or "." leaves both parts empty and is refused. A fraction longer than casas is
    // refused, not rounded.
    if ((p.inteiro.isEmpty() && p.fracao.isEmpty()) || p.fracao.size() > casas)
        return std::nullopt;
    return p;
}

} // namespace

std::optional<Decimal> lerValorDigitado(const QString& texto, int casas)
{
    const auto p = separar(texto, casas);
    if (!p)
        return std::nullopt;
    // Empty parts become "0", so ",5" parses as 0.5 and "12," as 12.0.
    return Decimal::parse((p->inteiro.isEmpty() ? QStringLiteral("0") : p->inteiro) + QLatin1Char('.')
                          + (p->fracao.isEmpty() ? QStringLiteral("0") : p->fracao));
}

ValidadorValor::ValidadorValor(int casas, QObject* parent, int digitosInteiros, bool percentual)
    : QValidator(parent), casas_(casas), digitosInteiros_(digitosInteiros), percentual_(percentual)
{
}

QValidator::State ValidadorValor::validate(QString& texto, int&) const
{
    QString t = texto;
    if (percentual_ && t.endsWith(QLatin1Char('%')))
        t.chop(1);
    if (t.isEmpty())
        return Intermediate;
    for (const QChar c : t)
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('.') && c != QLatin1Char(','))
            return Invalid;
    const qsizetype virgula = t.indexOf(QLatin1Char(','));
    if (virgula >= 0) {
        // A comma fixes the fraction at once: a second comma, a dot or too many digits after it is
        // Invalid here, where the digit count below would only call it Intermediate.
        const QString fracao = t.mid(virgula + 1);
        if (fracao.contains(QLatin1Char(',')) || fracao.contains(QLatin1Char('.')) || fracao.size() > casas_)
            return Invalid;
    }
    if (const auto p = separar(t, casas_)) {
        QString inteiro = p->inteiro;
        // Leading zeros do not count towards digitosInteiros_, but one is kept, so "0007" counts 1
        // digit and "0" stays "0".
        while (inteiro.size() > 1 && inteiro.startsWith(QLatin1Char('0')))
            inteiro.remove(0, 1);
        return inteiro.size() > digitosInteiros_ ? Invalid : Acceptable;
    }
    // Still being typed ("1.5" on the way to "1.500", "12."): bounded by its digits.
    const QString antes = virgula >= 0 ? t.left(virgula) : t;
    qsizetype digitos = 0;
    for (const QChar c : antes)
        digitos += c.isDigit() ? 1 : 0;
    // With casas 2 and digitosInteiros 9, "12.345.6" is not an amount yet: it counts 6 digits and
    // stays Intermediate. More than 11 digits before any comma is Invalid.
    return digitos > digitosInteiros_ + casas_ ? Invalid : Intermediate;
}

} // namespace valdoria
