#pragma once

#include "fiscal/nfce/documento.h"

namespace valdoria::fiscal::nfce {

class CertificadoA1;
class ValidadorEsquema;

// A document ready to transmit (or to keep for later transmission in contingency).
struct NFCeGerada {
    DocumentoNFCe documento;   // items and totals as built; its xml is the unsigned one
    QByteArray xml;            // signed, with infNFeSupl, validated
    QString digestValue;
    QString qrCode;
    QString urlChave;
};

// Builds, signs, adds the QR code and consultation address, and validates against the schema.
// A schema failure comes back as the validator's messages, one per line.
Resultado<NFCeGerada> gerarNFCe(const Venda& venda, const CertificadoA1& certificado,
                                const ValidadorEsquema& validador, const ConsultasNFCe& consultas = {});

} // namespace valdoria::fiscal::nfce
