#pragma once

#include "platform/decimal.h"

#include <QString>

namespace valdoria::data { class Database; }

namespace valdoria::fiscal::nfce {

// The sale's approximate taxes, accumulated item by item while it is registered.
struct TributosAproximados {
    Decimal federal, estadual, municipal;
    int itens = 0;             // items sold
    int itensSemNcm = 0;       // of which had no NCM
};

// Texto_IBPT: "Trib aprox R$: <federal> Federal, <state> Estadual e <municipal> Municipal
// Fonte:IBPT/FECOMERCIO RS <key>", the key empty when unknown (server offline), with " Falta NCM"
// when no item had an NCM and " (parcial) Falta NCM" when some had none.
QString Texto_IBPT(const TributosAproximados& tributos, const QString& chaveIbpt);

// The IBPT key of the back-office configuration (C000001.IBPT_CHAVE); empty when the server does
// not answer or has none, so the text goes out without it.
QString lerChaveIbpt(data::Database& servidor);

} // namespace valdoria::fiscal::nfce
