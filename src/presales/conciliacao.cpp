/*
 * Holds the state of joining several pre-sales. The constructor derives the distinct customers,
 * the marking methods change which customer and lines are chosen, and every total is recomputed
 * from that state on each call. conferir says whether the state may be recorded.
 */
#include "conciliacao.h"

namespace valdoria::presales {

Conciliacao::Conciliacao(std::vector<PreVenda> preVendas, std::vector<ItemConciliacao> itens)
    : preVendas_(std::move(preVendas)), itens_(std::move(itens))
{
    // Customers are kept once per code, in first-seen order; with a single customer it is chosen
    // up front.
    for (const PreVenda& p : preVendas_) {
        const bool visto = std::any_of(clientes_.begin(), clientes_.end(),
                                       [&](const ClienteConciliacao& c) { return c.codigo == p.codCliente; });
        if (!visto)
            clientes_.push_back({p.codCliente, p.cliente});
    }
    if (clientes_.size() == 1)
        cliente_ = 0;
}

void Conciliacao::marcarCliente(int indice, bool marcado)
{
    // Out-of-range indices are ignored. Unticking a customer other than the chosen one changes
    // nothing.
    if (indice < 0 || indice >= int(clientes_.size()))
        return;
    if (marcado)
        cliente_ = indice;
    else if (cliente_ == indice)
        cliente_.reset();
}

void Conciliacao::marcarItem(int indice, bool marcado)
{
    if (indice >= 0 && indice < int(itens_.size()))
        itens_[std::size_t(indice)].marcado = marcado;
}

bool Conciliacao::alterarQuantidade(int indice, Decimal quantidade)
{
    if (indice < 0 || indice >= int(itens_.size()) || !(quantidade > Decimal()))
        return false;
    ItemPreVenda& it = itens_[std::size_t(indice)].item;
    it.qtde = quantidade;
    // Example: 3 x 1.99 - 0.50 = 5.47. Only quantity and total change: the line's discount stays
    // the same amount and is not scaled with the quantity.
    it.total = (quantidade * it.unitario - it.desconto).roundHalfEven(2);
    return true;
}

int Conciliacao::quantidadeMarcada() const
{
    return int(std::count_if(itens_.begin(), itens_.end(), [](const ItemConciliacao& i) { return i.marcado; }));
}

Decimal Conciliacao::totalMarcado() const
{
    Decimal soma;
    for (const ItemConciliacao& i : itens_)
        if (i.marcado)
            soma += i.item.total;
    return soma;
}

Decimal Conciliacao::desconto() const
{
    Decimal soma;
    for (const PreVenda& p : preVendas_)
        soma += p.desconto;
    return soma;
}

Decimal Conciliacao::acrescimo() const
{
    Decimal soma;
    for (const PreVenda& p : preVendas_)
        soma += p.acrescimo;
    return soma;
}

QString Conciliacao::conferir() const
{
    // The discounts agreed on the old pre-sales go with the new one: what is left to pay must
    // stay above zero.
    if (!(totalMarcado() > Decimal()) || !(totalLiquido() > Decimal()))
        return QStringLiteral("Total está ZERADO!");
    if (!cliente_)
        return QStringLiteral("Favor selecionar um cliente!");
    return {};
}

} // namespace valdoria::presales
