#pragma once

#include "fiscal/nfce/documento.h"

namespace valdoria::fiscal::nfce {

class CertificadoA1;
class ValidadorEsquema;

// A document ready to transmit (or to keep for later transmission in contingency).
struct NFCeGerada {
    DocumentoNFCe documento;   // items and totals as built (its xml left empty: the document is `xml`)
    QByteArray xml;            // signed, with infNFeSupl, validated
    QString digestValue;
    QString qrCode;
    QString urlChave;
};

// The largest authorisation message the authority reads (500 KB); a larger one is refused unread.
inline constexpr qsizetype TamanhoMaximoMensagem = 500 * 1000;

inline constexpr const char* CscNaoConfigurado =
    "CSC da NFC-e não configurado.\rInforme o código de segurança do contribuinte (CSC) e o seu "
    "identificador nas chaves Token e TokenID da seção [Geral] do ValdoriaPDV.ini antes de emitir a NFC-e.";

// Builds, signs, adds the QR code and consultation address, and validates against the schema.
// Refuses a sale without a CSC for the QR code and a document larger than the authority reads.
// A schema failure comes back as the validator's messages, one per line.
Resultado<NFCeGerada> gerarNFCe(const Venda& venda, const CertificadoA1& certificado,
                                const ValidadorEsquema& validador, const ConsultasNFCe& consultas = {});

} // namespace valdoria::fiscal::nfce
