#pragma once

#include "fiscal/nfce/venda.h"

#include <optional>
#include <vector>

namespace valdoria::fiscal::nfce {

struct CartaoPagamento {
    int tpIntegra = 2;         // 1 integrated (TEF/POS), 2 not integrated
    QString cnpj;              // acquirer or PIX institution
    QString tBand;             // "01" ... "99"
    QString cAut;
};

struct DetalhePagamento {
    std::optional<int> indPag; // 0 cash sale, 1 instalment
    QString tPag;
    QString xPag;
    Decimal vPag;
    std::optional<CartaoPagamento> cartao;
};

struct PagamentoNFCe {
    std::vector<DetalhePagamento> detalhes;
    Decimal troco;
};

// The payment group of a document of total vNF: cash first for what the other forms do not
// cover, then card, cheque, store credit, agreement and PIX.
PagamentoNFCe montarPagamentos(const Pagamentos& p, Decimal totalNota);

// The tBand code of a brand name ("01" Visa ... "27" Ticket, "99" other).
QString codigoBandeira(const QString& nome);

} // namespace valdoria::fiscal::nfce
