#pragma once

#include "counter/sessaovenda.h"
#include "fiscal/codigos.h"

#include <QString>
#include <optional>

namespace valdoria::counter {

// A non-fiscal coupon number: the counter's nine digits and the CUPOM.NUMERO made of them.
struct NumeroNaoFiscal {
    QString documento;   // "000000012"
    QString cupom;       // "00000012N"
};

// The number for the next coupon recorded without a fiscal document. A number whose coupon is
// already in CUPOM, sold or cancelled ("CANC" + n codes), is passed over and the counter moved on,
// so no two coupons share a number even after a crash between recording and advancing.
// nullopt (with the operator told) when the counter cannot be read or moved.
std::optional<NumeroNaoFiscal> numeroNaoFiscalLivre(ServicosVenda& s, const fiscal::OrigemCodigo& origem);

} // namespace valdoria::counter
