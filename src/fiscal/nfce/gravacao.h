#pragma once

// What stays of an issued NFC-e on the checkout: its XML files, one folder per month, and the
// NFCE / NFCEITENS rows.

#include "fiscal/nfce/emissor.h"
#include "fiscal/nfce/mensagens.h"

#include <QDateTime>
#include <QString>

namespace valdoria::data {
class Database;
}

namespace valdoria::fiscal::nfce {

// Folders under the configured one: documents, events and number voiding, each by month
// (yyyyMM of the emission or event date).
QString pastaXmlVendas(const QString& base, const QDate& data);
QString pastaXmlEventos(const QString& base, const QDate& data);
QString pastaXmlInutilizacao(const QString& base, const QDate& data);
// "<chave>-nfe.xml" in the month's document folder.
QString arquivoXmlVenda(const QString& base, const QString& chave, const QDate& emissao);

// Writes the file whole or not at all (temporary file renamed over the old one), creating the
// folders. Empty text on success, the reason otherwise.
QString salvarXml(const QString& arquivo, const QByteArray& xml);

// The values of one NFCE row beyond the document itself.
struct RegistroNFCe {
    const NFCeGerada* nfce = nullptr;  // items, totals, key, digest
    QString numero;                    // nNF
    int serie = 1;
    bool autorizada = false;           // "ENVIADA" (6) or "AGUARDANDO" (3)
    bool emDuvida = false;             // sent without an answer and replaced (4)
    std::optional<Protocolo> protocolo;
    QByteArray xml;                    // nfeProc when authorised, the signed NFe otherwise
    QString arquivoXml;                // where that XML was saved (NFE_XML)
    int codigoCliente = 0;             // CODCLIENTE (0: none)
    QString codigoVenda;               // CD_VENDA
    QString codigoCupom;               // CODIGO_CUPOM
};

// Grava_NFCe: the NFCE row and one NFCEITENS row per item, in one transaction. The NFCE code
// on success; the database's message otherwise (nothing written).
Resultado<QString> gravarNFCe(data::Database& local, const RegistroNFCe& registro);

// The situation text of Grava_NFCe's argument.
inline constexpr int SituacaoEnviada = 6;
inline constexpr int SituacaoAguardando = 3;
inline constexpr int SituacaoCancelada = 8;
// A document sent without a conclusive answer and replaced by another of the same sale: validated,
// its fate at the authority still unknown. Neither transmitted as pending nor cancelled from the
// counter; settled at the authority once the replacing document is recorded.
inline constexpr int SituacaoEmDuvida = 4;

// Visualiza_XML: writes the XML beside the program as "<nome>-temp.xml" and opens it with the
// system's viewer. The file's path; empty when it could not be written.
QString visualizarXml(const QByteArray& xml, const QString& pastaPrograma, const QString& nome,
                      bool abrir = true);

} // namespace valdoria::fiscal::nfce
