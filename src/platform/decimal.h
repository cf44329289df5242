#pragma once

#include <QString>
#include <compare>
#include <cstdint>
#include <optional>

namespace valdoria {

// Exact decimal amount for money, quantities and prices. Binary doubles cannot hold 2.675 or 0.1,
// so every rounding rule of the checkout works on this type; doubles appear only at the edges.
// Fixed point with six decimals on 64 bits (up to about nine trillion), products through 128 bits.
class Decimal {
public:
    static constexpr int Scale = 6;
    static constexpr std::int64_t One = 1'000'000;

    constexpr Decimal() = default;
    static constexpr Decimal fromRaw(std::int64_t raw) { Decimal d; d.raw_ = raw; return d; }
    static constexpr Decimal fromInt(std::int64_t units) { return fromRaw(units * One); }
    // Nearest value at six decimals.
    static Decimal fromDouble(double value);
    // Accepts "1234.5", "-0,75", "1.234,56" (a comma is the decimal separator when present)
    // and surrounding blanks. Digits past the sixth decimal are rounded half up.
    static std::optional<Decimal> parse(const QString& text);

    constexpr std::int64_t raw() const { return raw_; }
    double toDouble() const { return double(raw_) / double(One); }
    // Plain text with a "." and exactly `places` decimals (rounded half up), as SQL and XML want.
    QString toString(int places = 2) const;
    // Brazilian display text: "." thousands, "," decimals, e.g. 1.234,56.
    QString toBrazilian(int places = 2) const;

    Decimal roundHalfEven(int places) const;
    Decimal roundHalfUp(int places) const;
    Decimal truncate(int places) const;

    bool isZero() const { return raw_ == 0; }
    bool isNegative() const { return raw_ < 0; }
    Decimal abs() const { return fromRaw(raw_ < 0 ? -raw_ : raw_); }

    friend constexpr Decimal operator+(Decimal a, Decimal b) { return fromRaw(a.raw_ + b.raw_); }
    friend constexpr Decimal operator-(Decimal a, Decimal b) { return fromRaw(a.raw_ - b.raw_); }
    friend constexpr Decimal operator-(Decimal a) { return fromRaw(-a.raw_); }
    // Products and quotients keep six decimals, rounding the seventh half up; callers apply the
    // rule of their own amount (half even, half up, truncation) afterwards.
    friend Decimal operator*(Decimal a, Decimal b);
    friend Decimal operator/(Decimal a, Decimal b);
    Decimal& operator+=(Decimal o) { raw_ += o.raw_; return *this; }
    Decimal& operator-=(Decimal o) { raw_ -= o.raw_; return *this; }
    friend constexpr auto operator<=>(Decimal, Decimal) = default;

private:
    std::int64_t raw_ = 0;
};

} // namespace valdoria
