#pragma once

#include "mesas/mesas.h"

#include <functional>

namespace valdoria {
class Prompts;
}
namespace valdoria::counter {
class SessaoVenda;
}

namespace valdoria::mesas {

// A concluded table turned into the open coupon. The table is claimed for this checkout first and
// its lines are read again under the claim, so a table another checkout sold meanwhile is never
// sold twice. Every line becomes an item; a cancelled line is cancelled at once under the item
// number it actually got. The lines taken are kept with the coupon's origin: the close removes
// those and nothing posted later. A table with nothing left to charge is released at once.
class ImportacaoMesa {
public:
    enum class Resultado { Falhou, Fechamento, Liberada };

    // `cancelarItem` is the item cancellation by number (true when it was cancelled);
    // `cancelarCupomAberto` the sales screen's cancellation of the open coupon.
    ImportacaoMesa(counter::SessaoVenda& sessao, Mesas& mesas, Prompts& prompts, std::function<bool(int)> cancelarItem,
                   std::function<void()> cancelarCupomAberto);

    Resultado importar(int numero);

private:
    void desistir(int numero);

    counter::SessaoVenda& sessao_;
    Mesas& mesas_;
    Prompts& prompts_;
    std::function<bool(int)> cancelarItem_;
    std::function<void()> cancelarCupomAberto_;
};

} // namespace valdoria::mesas
