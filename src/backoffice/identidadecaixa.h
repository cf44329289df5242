#pragma once

#include "platform/resultado.h"

#include <QString>

namespace valdoria::backoffice {

// This checkout's identity among the checkouts of one back office: three digits, from
// [PDV] Caixa of the ini ("1", "01" and "001" all read "001"). It names the claims, the cash
// register and the documents. Empty text: the single-checkout default "001". Anything else than
// a number from 1 to 999 is refused, so no two checkouts end up with the same odd name.
Resultado<QString> identidadeCaixa(const QString& texto);

} // namespace valdoria::backoffice
