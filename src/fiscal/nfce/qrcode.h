#pragma once

#include "fiscal/nfce/certificado.h"
#include "fiscal/nfce/venda.h"

#include <QImage>
#include <QString>

namespace valdoria::fiscal::nfce {

// What the QR code of a document is made of.
struct DadosQrCode {
    QString chave;             // 44 digits
    Ambiente ambiente = Ambiente::Producao;
    bool contingencia = false; // offline (tpEmis 9): day, total and digest or signature go along
    QDateTime emissao;         // in the issuer's state (its day goes into the offline code)
    Decimal valorTotal;        // vNF
    QString digestValue;       // Base64 DigestValue of the signature (version 2 offline)
    QString cpfCnpjDestinatario; // digits, may be empty (version 3 offline)
    int versao = 2;
    QString idCsc;             // version 2
    QString csc;               // version 2
};

// The "p" parameter of the QR code, after the manual of the DANFE NFC-e and QR code
// (version 5.0, QR code version 2) and technical note 2025.001 (QR code version 3):
//   v2 online:  chave|2|tpAmb|idCSC|hash
//   v2 offline: chave|2|tpAmb|dd|vNF|hex(DigestValue)|idCSC|hash
//   v3 online:  chave|3|tpAmb
//   v3 offline: chave|3|tpAmb|dd|vNF|tpIdDest|idDest|Base64(RSA-SHA1 of everything before it)
// idCSC without leading zeros; hash = SHA-1 of the fields joined by "|" followed by the CSC,
// upper-case hexadecimal; hex(DigestValue) is the hexadecimal of the Base64 text's characters
// (56 digits); vNF with "." and two decimals. The version 3 offline signature needs the
// certificate; it fails (empty text) without one.
QString parametroQrCode(const DadosQrCode& dados, const CertificadoA1* certificado = nullptr);

// The whole QR code text: the state's address, "?p=" and the parameter.
QString textoQrCode(const QString& uf, const DadosQrCode& dados, const CertificadoA1* certificado = nullptr);

// The image the receipt prints: modules of 20 x 20 pixels and a quiet zone of 4 modules, black
// on white. Null image when the text cannot be encoded.
QImage imagemQrCode(const QString& texto);

// GerarQRCodeNFCe: writes the image (BMP by the file's extension) and returns whether it could.
bool gravarQrCode(const QString& texto, const QString& arquivo);

} // namespace valdoria::fiscal::nfce
