/*
 * Implements the fixed-point Decimal: parsing and formatting text, three rounding rules at a
 * chosen number of decimals, and products and quotients. Every rounding works on the raw count of
 * millionths with a step of 10^(6 - places). Multiplication and division build their double-width
 * intermediate in __int128, and divideHalfUp brings it back to six decimals.
 */
#include "decimal.h"

#include <cmath>
#include <stdexcept>

namespace valdoria {

namespace {

// Computes 10 to the n by repeated multiplication; n of zero or less gives 1.
std::int64_t pow10(int n)
{
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Divides with the remainder rounded half up (away from zero), the sign kept symmetrical.
__int128 divideHalfUp(__int128 value, __int128 divisor)
{
    // The sign is set aside so the rounding works on magnitudes: 2.5 becomes 3 and -2.5 becomes
    // -3.
    const bool negative = (value < 0) != (divisor < 0);
    __int128 a = value < 0 ? -value : value;
    const __int128 b = divisor < 0 ? -divisor : divisor;
    __int128 q = a / b;
    if ((a % b) * 2 >= b)
        ++q;
    return negative ? -q : q;
}

} // namespace

Decimal Decimal::fromDouble(double value)
{
    return fromRaw(static_cast<std::int64_t>(std::llround(value * double(One))));
}

std::optional<Decimal> Decimal::parse(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // With a comma present, dots are thousands separators: "1.234,56" becomes "1234.56". Without a
    // comma the dot stays the decimal point.
    if (t.contains(QLatin1Char(','))) {
        t.remove(QLatin1Char('.'));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    const auto dot = t.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? t : t.left(dot);
    QString fracPart = dot < 0 ? QString() : t.mid(dot + 1);
    if (intPart.isEmpty() && fracPart.isEmpty())
        return std::nullopt;
    // The second test turns away digits that isDigit accepts from other scripts, so only ASCII 0-9
    // pass.
    for (const QChar c : intPart + fracPart)
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
    if (intPart.size() > 12)
        return std::nullopt;
    __int128 raw = intPart.isEmpty() ? 0 : intPart.toLongLong();
    raw *= One;
    bool roundUp = false;
    // Only the seventh decimal decides: "0.1234565" keeps 123456 and rounds it to 0.123457.
    if (fracPart.size() > Scale) {
        roundUp = fracPart.at(Scale) >= QLatin1Char('5');
        fracPart.truncate(Scale);
    }
    // Short fractions are scaled up: the "5" of "1.5" becomes 5 * 10^5 = 500000 millionths.
    raw += fracPart.isEmpty() ? 0 : fracPart.toLongLong() * pow10(Scale - int(fracPart.size()));
    if (roundUp)
        ++raw;
    return fromRaw(static_cast<std::int64_t>(negative ? -raw : raw));
}

QString Decimal::toString(int places) const
{
    const Decimal r = roundHalfUp(places);
    const std::int64_t a = r.raw_ < 0 ? -r.raw_ : r.raw_;
    const std::int64_t units = a / One;
    QString s = QString::number(units);
    if (places > 0) {
        // At two places, 1.234567 first rounds to 1.230000; the remainder 230000 divided by 10^4
        // gives 23.
        const std::int64_t frac = (a % One) / pow10(Scale - places);
        s += QLatin1Char('.') + QString::number(frac).rightJustified(places, QLatin1Char('0'));
    }
    return r.raw_ < 0 ? QLatin1Char('-') + s : s;
}

QString Decimal::toBrazilian(int places) const
{
    QString plain = toString(places);
    const bool negative = plain.startsWith(QLatin1Char('-'));
    if (negative)
        plain.remove(0, 1);
    const auto dot = plain.indexOf(QLatin1Char('.'));
    QString units = dot < 0 ? plain : plain.left(dot);
    const QString frac = dot < 0 ? QString() : plain.mid(dot + 1);
    // Dots go in every three digits from the right: "1234567" becomes "1.234.567".
    for (auto i = units.size() - 3; i > 0; i -= 3)
        units.insert(i, QLatin1Char('.'));
    QString out = frac.isEmpty() ? units : units + QLatin1Char(',') + frac;
    return negative ? QLatin1Char('-') + out : out;
}

Decimal Decimal::roundHalfEven(int places) const
{
    const std::int64_t step = pow10(Scale - places);
    std::int64_t q = raw_ / step;
    const std::int64_t rem = raw_ % step;
    const std::int64_t twice = (rem < 0 ? -rem : rem) * 2;
    // Ties go to the even neighbour: with step 10000, 1.125 has q 112 and exactly half left over,
    // so it stays 1.12, while 1.135 becomes 1.14.
    if (twice > step || (twice == step && (q % 2 != 0)))
        q += raw_ < 0 ? -1 : 1;
    return fromRaw(q * step);
}

Decimal Decimal::roundHalfUp(int places) const
{
    const std::int64_t step = pow10(Scale - places);
    return fromRaw(static_cast<std::int64_t>(divideHalfUp(raw_, step)) * step);
}

Decimal Decimal::truncate(int places) const
{
    const std::int64_t step = pow10(Scale - places);
    // Integer division drops digits toward zero: -1.239 at two places gives -1.23.
    return fromRaw(raw_ / step * step);
}

Decimal operator*(Decimal a, Decimal b)
{
    // The product carries twelve decimals in 128 bits; dividing by One returns it to six, half up.
    return Decimal::fromRaw(static_cast<std::int64_t>(
        divideHalfUp(static_cast<__int128>(a.raw_) * b.raw_, Decimal::One)));
}

Decimal operator/(Decimal a, Decimal b)
{
    if (b.raw_ == 0)
        throw std::domain_error("division by zero");
    return Decimal::fromRaw(static_cast<std::int64_t>(
        divideHalfUp(static_cast<__int128>(a.raw_) * Decimal::One, b.raw_)));
}

} // namespace valdoria
