#pragma once

#include "presales/prevendas.h"

#include <optional>
#include <vector>

namespace valdoria::presales {

// One line offered for the new pre-sale: a line of one of the marked pre-sales.
struct ItemConciliacao {
    QString preVenda;       // the pre-sale it came from
    ItemPreVenda item;
    bool marcado = true;
};

struct ClienteConciliacao {
    QString codigo, nome;
};

// Several open pre-sales joined into one new pre-sale: the customer chosen among theirs, the
// lines chosen among theirs (quantities may change), the header discounts and surcharges the
// sellers agreed carried over. A value: the screen edits it, PreVendas::conciliar records it.
class Conciliacao {
public:
    Conciliacao(std::vector<PreVenda> preVendas, std::vector<ItemConciliacao> itens);

    const std::vector<PreVenda>& preVendas() const { return preVendas_; }
    const std::vector<ClienteConciliacao>& clientes() const { return clientes_; }
    const std::vector<ItemConciliacao>& itens() const { return itens_; }

    // Ticking a customer unticks the others; unticking it leaves none chosen.
    void marcarCliente(int indice, bool marcado);
    std::optional<int> cliente() const { return cliente_; }
    void marcarItem(int indice, bool marcado);
    // The line's total becomes quantity x unit price - its discount (cents, halves to even).
    // A quantity of 0 or less is refused (false).
    bool alterarQuantidade(int indice, Decimal quantidade);

    int quantidadeMarcada() const;
    Decimal totalMarcado() const;             // sum of the ticked lines' totals
    Decimal desconto() const;                 // the marked pre-sales' header discounts
    Decimal acrescimo() const;                // and surcharges
    Decimal totalLiquido() const { return totalMarcado() - desconto() + acrescimo(); }

    // Why "Ok" cannot go on, empty when it can.
    QString conferir() const;

private:
    std::vector<PreVenda> preVendas_;
    std::vector<ItemConciliacao> itens_;
    std::vector<ClienteConciliacao> clientes_;
    std::optional<int> cliente_;
};

} // namespace valdoria::presales
