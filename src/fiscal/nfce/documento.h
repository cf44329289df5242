#pragma once

#include "fiscal/nfce/pagamentos.h"
#include "fiscal/nfce/venda.h"
#include "fiscal/nfce/xml.h"

#include <QByteArray>
#include <vector>

namespace valdoria::fiscal::nfce {

// An item as it went into the document, for the local NFCEITENS row and the receipt.
struct ItemNFCe {
    int numero = 0;            // nItem
    QString codigo;            // cProd
    QString cEAN;
    QString descricao;
    QString ncm;
    QString cest;
    QString cfop;
    QString cst;               // ICMS CST (regime normal), empty for Simples Nacional
    QString csosn;             // Simples Nacional
    QString cBenef;
    Decimal quantidade;
    Decimal valor;             // vProd: the line total as sold
    Decimal desconto;          // vDesc: the item's share of the sale's discount
    Decimal acrescimo;         // vOutro: the item's share of the sale's surcharge
    Decimal valorUnitario;     // vUnCom
    Decimal aliquota;          // pICMS
    Decimal baseIcms;          // vBC (0 for CST 40, 60, 61 and Simples Nacional)
    Decimal valorIcms;         // pICMS x value / 100, kept for every item
    Decimal vbcStRet;
    Decimal vIcmsStRet;

    // What the item comes to: vProd - vDesc + vOutro.
    Decimal liquido() const { return valor - desconto + acrescimo; }
};

struct TotaisNFCe {
    Decimal vBC, vICMS, vProd, vDesc, vOutro, vNF;
    Decimal qBCMono, vICMSMono, qBCMonoRet, vICMSMonoRet;
    bool monofasico = false;   // some item is under monophasic fuel ICMS
};

// The unsigned document.
struct DocumentoNFCe {
    QByteArray xml;
    QString chave;             // 44 digits
    QDateTime emissao;         // in the issuer's state
    QString emissaoTexto;      // "dd/MM/yyyy hh:mm:ss", for the receipt
    std::vector<ItemNFCe> itens;
    TotaisNFCe totais;
    PagamentoNFCe pagamento;
};

// Builds the NFe element of an NFC-e (layout 4.00, model 65) from a sale, in the schema's element
// order. Fails with the operator's message when the sale cannot make a document (blank UF or IBGE
// code, invalid CST, NCM question declined).
Resultado<DocumentoNFCe> montarNFCe(const Venda& venda, const ConsultasNFCe& consultas = {});

// The same, the document kept as the tree it was built in (its `xml` left empty): the issuer signs
// and checks this tree and writes it out once, signed.
struct ArvoreNFCe {
    DocumentoNFCe documento;
    xml::Documento arvore;
};
Resultado<ArvoreNFCe> montarArvoreNFCe(const Venda& venda, const ConsultasNFCe& consultas = {});

// Texts the builder puts in fixed places.
inline constexpr const char* DescricaoHomologacao =
    "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
inline constexpr const char* DestinatarioHomologacao =
    "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
inline constexpr const char* JustificativaContingencia =
    "Emissao em contingencia devido a problemas de conexao";

} // namespace valdoria::fiscal::nfce
