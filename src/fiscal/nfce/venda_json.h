#pragma once

#include "fiscal/nfce/venda.h"

#include <QByteArray>

namespace valdoria::fiscal::nfce {

// A sale described in JSON (the admin tool's input; the fixtures show every field). Amounts are
// texts with "." ("9.99"); numbers are accepted too. Besides the sale it may carry the answers of
// the look-ups: "tabelaCest" {ncm prefix: cest}, "beneficios" [{cst, cfop, codigo}] and
// "ncmInformado" (the operator's answer to the NCM question).
struct VendaDescrita {
    Venda venda;
    ConsultasNFCe consultas;
};

Resultado<VendaDescrita> vendaDeJson(const QByteArray& json);

} // namespace valdoria::fiscal::nfce
