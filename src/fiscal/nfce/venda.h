#pragma once

// What a consumer invoice is made from: the sale, its items, payments and consumer, the issuing
// company and the terminal's NFC-e settings. Plain values filled by the sales screen (or by a
// stored coupon when a sale is issued later) and read by the document builder.

#include "data/configuracao.h"
#include "data/configuracaonfce.h"
#include "platform/decimal.h"
#include "platform/resultado.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace valdoria::fiscal::nfce {

using valdoria::Decimal;
using valdoria::Resultado;

enum class Ambiente { Producao = 1, Homologacao = 2 };

// Pump reading of a fuelling (POSTO_ABASTECIMENTO), already defaulted by the caller when the
// row is missing: nozzle 1, tank 2, meters 200 and 300.
struct Encerrante {
    int bico = 1;
    int tanque = 2;
    Decimal inicial = Decimal::fromInt(200);
    Decimal final_ = Decimal::fromInt(300);
};

// One sold line: the product row (estoque) joined with the coupon line.
struct ItemVenda {
    QString codigo;            // estoque.codigo → cProd
    QString codigoBarras;      // estoque.cod_barra
    QString nome;              // estoque.nome
    QString ncm;               // estoque.ncm; empty asks the operator once per document
    QString cst;               // estoque.cst, e.g. "060"
    bool producaoPropria = false;  // PRODUCAO_PROPRIA = "S"
    QString unidade;
    Decimal quantidade;
    Decimal valorTotal;        // line total before the sale's discount and surcharge
    Decimal aliquota;          // ALIQUOTA of the sale line (ICMS rate, %)
    QString pisCst;
    QString cofinsCst;
    Decimal vbcStRetUnitario;  // IMPOSTOCA_VBCSTRET
    Decimal pSt;               // IMPOSTOCA_PST
    Decimal vIcmsStRetUnitario;// IMPOSTOCA_VICMSSTRET
    QString codigoAnp;         // POSTO_PRODUTO_ANP
    Encerrante encerrante;     // of the item's fuelling
    QString cfop;              // a fixed CFOP (a line that is no sale of goods); empty: by the CST
};

struct Consumidor {
    QString documento;         // CPF or CNPJ, punctuation allowed
    QString nome;
    QString logradouro;
    QString numero;
    QString codigoMunicipio;   // IBGE, 7 digits, may be empty
    QString cidade;
    QString uf;
};

// The kind of a card payment, by the payment-form list its row belongs to.
enum class TipoCartao { Credito, Debito, Vale };

// A card row of the closing panel that went through no integration.
struct LinhaCartao {
    TipoCartao tipo = TipoCartao::Credito;
    Decimal valor;
};

// A card charge recorded through TEF or the POS terminal (a CUPOM_TEF row). The kind of card
// comes from the form and the instalment condition from the condition: "PRAZO" is a credit
// paid in instalments, never cash.
struct TransacaoCartao {
    QString forma;             // FORMA_PGTO: the form's name, or "CREDITO", "DEBITO", "VALE", "PRAZO"
    QString condicao;          // CONDICAO_PAGAMENTO: "A VISTA", "PARCELADO", "PRAZO"...
    Decimal valor;
    QString cnpjCredenciadora;
    QString bandeira;          // brand name as the acquirer reports it
    QString autorizacao;
};

// A PIX charge recorded through the gateway or the POS terminal.
struct TransacaoPix {
    Decimal valor;
    QString endToEnd;
    QString transacao;         // used when the end-to-end id is missing
    QString cnpjInstituicao;
};

// The amounts kept by the closing panel; cash is whatever these do not cover, plus the change
// it was given back.
struct Pagamentos {
    Decimal cartao, cheque, crediario, convenio, pix;
    Decimal troco;             // change shown on the closing panel
    std::vector<LinhaCartao> linhasCartao;  // the card rows making up `cartao`
    QStringList nomesFormas;   // the names of the three payment rows, when the card rows are not known
    bool online = false;       // the program could reach the authority
    bool cartaoIntegrado = false;  // TEF or POS terminal in use
    std::vector<TransacaoCartao> transacoesCartao;
    QString cnpjCredenciadoraPadrao;
    bool pixIntegrado = false;     // PIX gateway or POS terminal in use
    std::vector<TransacaoPix> transacoesPix;
    QString cnpjPixPadrao;
};

// The software maker, identified in every document.
struct ResponsavelTecnico {
    QString cnpj = QStringLiteral("11222333000181");
    QString contato = QStringLiteral("Suporte Valdoria");
    QString email = QStringLiteral("suporte@valdoria.com.br");
    QString fone = QStringLiteral("5133334444");
};

// NFC-e settings of the terminal, taken from the ini's NFC-e configuration (parametrosDe).
struct ParametrosNFCe {
    Ambiente ambiente = Ambiente::Producao;
    QString ufWebService = QStringLiteral("RS");
    QString certificadoArquivo;    // A1 PKCS#12 file
    QString certificadoSenha;      // never logged
    QString csc;                   // consumer security code (Token)
    QString idCsc = QStringLiteral("000001");  // TokenID
    int versaoQrCode = 2;          // 2 (CSC hash) or 3 (certificate signature offline)
    QString pastaSalvar;
    bool postoCombustivel = false; // line of business 4: fuel station
    QString versaoPrograma;        // verProc
    ResponsavelTecnico responsavelTecnico;
};

// The document settings out of the ini's NFC-e section. The QR-code version is not an ini key
// of its own yet: it stays 2 unless the caller sets it.
ParametrosNFCe parametrosDe(const data::ConfiguracaoNFCe& ini);

// Look-ups the builder needs from the local database; left empty they find nothing.
struct ConsultasNFCe {
    // tab_cest by the first n digits of the NCM, n = 8 ... 1; empty when none.
    std::function<QString(const QString& ncmPrefixo)> cestPorNcm;
    // BENEFICIO_FISCAL by CST and CFOP.
    std::function<QString(const QString& cst, const QString& cfop)> beneficioFiscal;
    // Asked once per document when an item has no NCM: the typed NCM, or nothing to abandon.
    std::function<std::optional<QString>()> perguntarNcm;
};

struct Venda {
    QString numero;                // nNF
    int serie = 1;
    QDateTime emissao;             // instant of issue (any zone; written in the issuer state's)
    bool contingencia = false;     // offline contingency (tpEmis 9)
    QString codigoNumerico;        // cNF; empty draws a random one
    bool cupomGravado = false;     // built from stored CUPOM rows (EAN-8 not accepted)
    std::vector<ItemVenda> itens;
    Decimal desconto;
    Decimal acrescimo;
    Pagamentos pagamentos;
    std::optional<Consumidor> consumidor;
    data::TEmpresa empresa;
    ParametrosNFCe config;
};

} // namespace valdoria::fiscal::nfce
