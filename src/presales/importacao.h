#pragma once

#include "presales/prevendas.h"

#include <functional>

namespace valdoria {
class Prompts;
}
namespace valdoria::counter {
class SessaoVenda;
}

namespace valdoria::presales {

// A concluded pre-sale turned into the open coupon: the pre-sale is claimed for this checkout,
// the coupon opened for its customer, every line registered as the seller priced it, and its
// origin kept with the open coupon. Any line refused (no local product, no stock, no NCM) stops
// the import: the open coupon is cancelled, the claim released, the line named; a pre-sale is
// never sold in part.
class ImportacaoPreVenda {
public:
    // `cancelarCupomAberto` is the sales screen's cancellation of the open coupon.
    ImportacaoPreVenda(counter::SessaoVenda& sessao, PreVendas& preVendas, Prompts& prompts,
                       std::function<void()> cancelarCupomAberto);

    // True when the coupon holds the whole pre-sale and the closing panel may open.
    bool importar(const PreVenda& pv, const std::vector<ItemPreVenda>& itens);

private:
    void desistir(const PreVenda& pv);

    counter::SessaoVenda& sessao_;
    PreVendas& preVendas_;
    Prompts& prompts_;
    std::function<void()> cancelarCupomAberto_;
};

} // namespace valdoria::presales
