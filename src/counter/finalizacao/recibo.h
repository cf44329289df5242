#pragma once

// The printed document of a finished sale, composed as 35-column lines: the simplified DANFE of
// the NFC-e for a fiscal sale, a control receipt ("not a fiscal document") otherwise.

#include "counter/itemimportado.h"
#include "customers/consumidor.h"
#include "data/configuracao.h"
#include "fiscal/nfce/valoresnfce.h"
#include "platform/decimal.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace valdoria::counter {

// The NFC-e as stored in its NFCE row, which is all the receipt needs from it.
struct NFCeRecibo {
    QString codigo;            // NFCE.CODIGO
    QString numero;            // 9 digits
    QString serie;
    QDateTime emissao;
    QString chave;             // 44 digits
    QString urlConsulta;       // consultation address of the state (urlChave)
    QString qrCode;            // text of the QR code
    QString protocolo;
    QString protocoloDataHora;
    bool contingencia = false;
    bool homologacao = false;
    Decimal valorTotal;        // vNF of the stored document
    int itens = -1;            // its det groups; -1 when its XML is not at hand
    QStringList produtos;      // "cProd|qCom" of each det, sorted
    std::optional<fiscal::nfce::ValoresNFCe> valores;   // the amounts its XML states
};

// One valid item line of the sale, as the receipt prints it.
struct ItemRecibo {
    int item = 0;
    int codigoProduto = 0;
    QString descricao;
    QString codigoDigitado;
    QString unidade;
    Decimal quantidade, unitario, total, desconto, acrescimo;
};

struct DadosRecibo {
    data::TEmpresa empresa;
    int operadorCodigo = 0;
    QString operadorNome;
    int vendedorCodigo = 0;
    QString vendedorNome;
    IdentificacaoConsumidor identificacao;
    customers::ConsumidorVenda consumidor;
    bool fiscal = false;
    QString impressaoDanfe;    // "DETALHADO", "RESUMIDO", "EMAIL" or empty
    bool imprimirCodigoBarras = false;
    bool dadosVeiculo = false; // lines of business with plate and km
    std::vector<ItemRecibo> itens;
    Decimal totalCupom, desconto, acrescimo, totalPagar, troco;
    std::vector<std::pair<QString, Decimal>> pagamentos;   // form name and amount of each shown row
    QString observacao;
    QString textoTributos;
    NFCeRecibo nfce;
    QDateTime agora;
};

// One line of the receipt buffer: fitted lines go through the 35-column fitting of the fiscal
// layer, direct ones are kept as they are.
struct LinhaRecibo {
    QString texto;
    bool direta = false;
};

std::vector<LinhaRecibo> comporRecibo(const DadosRecibo& d);

// A fiscal receipt prints the document's own amounts: item quantities, unit prices, totals and
// the shares of the sale's discount and surcharge, the payments and the change as the XML states
// them. The sale's lines keep what the document does not hold (description, the code typed),
// taken in order.
void usarValoresDaNFCe(DadosRecibo& d, const fiscal::nfce::ValoresNFCe& v);

} // namespace valdoria::counter
