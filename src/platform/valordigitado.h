#pragma once

#include "platform/decimal.h"

#include <QValidator>
#include <optional>

namespace valdoria {

// An amount or a quantity as the operator types it: "1.234,56", "1234,5", "50" or "50.00".
// A comma is the decimal separator and the dots before it group thousands. Without a comma, dots
// that each stand before exactly three digits group thousands ("1.500" is one thousand five
// hundred, as the screens show it), and a single other dot is a decimal point ("50.00", typed
// on a numeric keypad). Signs, letters, blanks, misplaced dots and more than `casas` decimals are
// not amounts: nullopt.
std::optional<Decimal> lerValorDigitado(const QString& texto, int casas);

// Keeps a field to what lerValorDigitado reads, or the beginning of it, so that a letter, a sign
// or a third decimal never gets into an amount. The figure is bounded too: a field can never
// hold more integer digits than `digitosInteiros`. With `percentual` a trailing "%" is allowed.
class ValidadorValor : public QValidator {
public:
    explicit ValidadorValor(int casas, QObject* parent = nullptr, int digitosInteiros = 9, bool percentual = false);

    State validate(QString& texto, int& posicao) const override;

private:
    int casas_;
    int digitosInteiros_;
    bool percentual_;
};

} // namespace valdoria
