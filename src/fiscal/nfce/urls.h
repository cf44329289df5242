#pragma once

#include "fiscal/nfce/venda.h"

#include <QString>

namespace valdoria::fiscal::nfce {

// Address of the state's QR-code query page (the part of qrCode before "?p=").
QString urlQrCode(const QString& uf, Ambiente ambiente);

// Address of the state's query by access key (urlChave, printed on the receipt).
QString urlConsultaChave(const QString& uf, Ambiente ambiente);

// URLConsultaNFCe of the main window: environment 0 production, 1 homologation.
QString URLConsultaNFCe(const QString& uf, int ambiente);

} // namespace valdoria::fiscal::nfce
