#pragma once

// The tax and value rules of an NFC-e item that do not depend on the XML.

#include "platform/decimal.h"

#include <QString>
#include <optional>
#include <vector>

namespace valdoria::fiscal::nfce {

// A barcode that may go to cEAN: a valid EAN-13, or a valid EAN-8 when the source allows it.
bool eanValido(const QString& codigo, bool aceitaEan8);

// The two-digit ICMS CST of an item of a company in the normal regime, from the product's
// three-character cst and the item CFOP. Codes the layout does not know become 60.
QString cstRegimeNormal(const QString& cstProduto, const QString& cfop);

// The CSOSN of an item of a Simples Nacional company: 500 for goods already taxed by
// substitution (product CST 60 or CFOP x4xx) bought for resale, else 102.
QString csosnSimples(const QString& cstProduto, const QString& cfop, bool producaoPropria);

// Products under tax substitution carry a CEST: product CST 10, 30, 60, 70, 90 or 51.
bool exigeCest(const QString& cstProduto);

// The CST part of the product's cst (characters 2 and 3 of "060").
QString cstDoProduto(const QString& cstProduto);

// The shares of the sale's discount and surcharge that fall on one item (its vDesc and vOutro).
struct Rateio {
    valdoria::Decimal desconto;
    valdoria::Decimal acrescimo;
};

// Spreads the sale's discount and surcharge over the line totals in proportion to them, each
// share in cents rounded half up; the cents the rounding leaves over (or takes too many) go one by
// one to the largest lines that can take them, so that the shares add up exactly. A discount
// share never exceeds its line nor goes below zero: nothing when the discount is larger than the
// lines together.
std::optional<std::vector<Rateio>> ratear(const std::vector<valdoria::Decimal>& totais,
    valdoria::Decimal desconto, valdoria::Decimal acrescimo);

} // namespace valdoria::fiscal::nfce
