#pragma once

// The amounts of an issued NFC-e as its XML states them: what the printed receipt of a fiscal sale
// shows, so that the paper never says anything the document does not.

#include "platform/decimal.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace valdoria::fiscal::nfce {

struct ValoresNFCe {
    struct Item {
        int numero = 0;        // nItem
        QString codigo;        // cProd
        QString descricao;     // xProd
        QString unidade;       // uCom
        Decimal quantidade;    // qCom
        Decimal unitario;      // vUnCom
        Decimal total;         // vProd
        Decimal desconto;      // vDesc
        Decimal acrescimo;     // vOutro
    };
    struct Pagamento {
        QString tPag;
        QString xPag;
        Decimal valor;         // vPag
    };
    std::vector<Item> itens;
    Decimal vProd, vDesc, vOutro, vNF;
    std::vector<Pagamento> pagamentos;
    Decimal troco;             // vTroco
};

// Reads the NFe (alone or inside its nfeProc). Nothing when the text is not a document.
std::optional<ValoresNFCe> lerValoresNFCe(const QByteArray& xml);

// The name a receipt prints for a tPag: "DINHEIRO", "CARTAO DE CREDITO"...; xPag for the other forms.
QString nomeFormaPagamento(const QString& tPag, const QString& xPag = {});

} // namespace valdoria::fiscal::nfce
