#pragma once

// The tax and value rules of an NFC-e item that do not depend on the XML.

#include "platform/decimal.h"

#include <QString>
#include <optional>
#include <vector>

namespace valdoria::fiscal::nfce {

// A barcode that may go to cEAN: a valid EAN-13, or a valid EAN-8 when the source allows it.
bool eanValido(const QString& codigo, bool aceitaEan8);

// The two-digit ICMS CST an NFC-e item carries for a company that reports by CST (CRT 2 and 3),
// from the product's three-character cst and the item CFOP. A consumer invoice takes only 00, 20,
// 40, 41, 60, 90 and the fuel codes 02, 15, 53, 61; the product's other codes are brought to the
// nearest of these: goods under substitution (10, 30, 70) are sold as already taxed by it (60),
// suspension (50) as exempt (40), deferral (51) as 00 or 60 by the CFOP, the rest as 60.
QString cstRegimeNormal(const QString& cstProduto, const QString& cfop);

// The CSOSN of an item of a Simples Nacional company: 500 for goods already taxed by
// substitution (product CST 60 or CFOP x4xx) bought for resale, else 102.
QString csosnSimples(const QString& cstProduto, const QString& cfop, bool producaoPropria);

// The item is sold under tax substitution and the authority wants its CEST: decided by the code
// written in the document (CST 60 or CSOSN 500), whatever the product's own cst says.
bool exigeCest(const QString& cstEscrito, const QString& csosnEscrito);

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

// The consumer's document as the destination group takes it: 11 digits with valid CPF check
// digits, or 14 with valid CNPJ ones. Anything else (another country's 11-digit number, a typo)
// comes back empty.
struct DocumentoDestinatario {
    QString cpf, cnpj;
    bool valido() const { return !cpf.isEmpty() || !cnpj.isEmpty(); }
};
DocumentoDestinatario documentoDestinatario(const QString& documento);

} // namespace valdoria::fiscal::nfce
