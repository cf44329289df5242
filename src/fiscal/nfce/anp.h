#pragma once

#include "platform/decimal.h"

#include <QString>

namespace valdoria::fiscal::nfce {

// Ad rem ICMS rate (R$ per litre or kg) of a fuel by its ANP product code; 0 for any other code.
valdoria::Decimal adRemAnp(const QString& codigoAnp);

// The ANP description of a fuel code; empty for a code outside the table.
QString descricaoAnp(const QString& codigoAnp);

} // namespace valdoria::fiscal::nfce
