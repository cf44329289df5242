#pragma once

#include "platform/decimal.h"

#include <QString>

namespace valdoria::receivables {

// An amount of reais written out in Portuguese words, capitalised ("Um Mil, Duzentos e Trinta e
// Quatro Reais, e Cinquenta e Seis Centavos."). Zero and amounts outside 0 to 999.999,99 give an
// empty text; for the latter `aviso`, when given, receives the message for the operator.
QString valorPorExtenso(Decimal valor, QString* aviso = nullptr);

} // namespace valdoria::receivables
