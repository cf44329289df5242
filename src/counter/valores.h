#pragma once

#include "platform/decimal.h"

#include <QString>

namespace valdoria::counter {

// The value cut (never rounded) to `casas` decimals.
Decimal Truncar_Valor(int casas, Decimal valor);

// Item totals and price comparisons: two decimals, halves to even.
inline Decimal arredondarItem(Decimal valor) { return valor.roundHalfEven(2); }

// Total of an item whose quantity was derived by a division (a scale label's price, a typed
// total): the quotient carries six decimals, so the product is settled at the database's four
// decimals before the cut, which gives back the amount the division started from.
Decimal totalDerivado(Decimal unitario, Decimal quantidade);

QString formatoValor(Decimal v);          // ###,###,##0.00
QString formatoQuantidade(Decimal v);     // ###,###,##0.000
QString formatoComparacao(Decimal v);     // ##########0.00, for "did the price change?"

} // namespace valdoria::counter
