#pragma once

#include <QDateTime>
#include <QString>

namespace valdoria::fiscal::nfce {

// IBGE code of a state ("RS" → 43); 0 for an unknown abbreviation.
int codigoUf(const QString& uf);

// Offset from UTC, in seconds, of the legal time of a state's capital. Brazil has kept no
// daylight saving time since 2019, so the offset is fixed per state.
int deslocamentoUtc(const QString& uf);

// The instant as the layout writes it, in the issuer's state and not the machine's zone:
// "2025-03-14T10:20:30-03:00".
QString dataHoraUf(const QDateTime& instante, const QString& uf);

// The instant's local date in the state (for AAMM of the access key and the QR code's day).
QDateTime horaLocalUf(const QDateTime& instante, const QString& uf);

} // namespace valdoria::fiscal::nfce
