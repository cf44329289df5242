#pragma once

#include "counter/itemimportado.h"
#include "serviceorders/ordensservico.h"

#include <functional>

namespace valdoria {
class Prompts;
}
namespace valdoria::counter {
class SessaoVenda;
} // namespace valdoria::counter

namespace valdoria::serviceorders {

// A service order turned into the open coupon, to be sold or to be cancelled. The order is claimed
// for this checkout and read again under the claim (still open, its services and its own goods);
// a service or good this checkout has no product for stops it before any coupon is opened.
class ImportacaoOS {
public:
    // `cancelarCupomAberto` is the sales screen's cancellation of the open coupon;
    // `mensagem` the operator message window (an empty text hides it).
    ImportacaoOS(counter::SessaoVenda& sessao, OrdensServico& ordens, Prompts& prompts,
                 std::function<void()> cancelarCupomAberto, std::function<void(const QString&)> mensagem);

    // Services of value and goods as items; true when the closing panel may open.
    bool importar(const QString& codigo);
    // The order's coupon issued and cancelled at once: one municipal-service item for the sum of
    // its services, then its goods; the cancellation marks the order cancelled. True when done.
    bool cancelar(const QString& codigo);

private:
    struct Lido {
        OrdemServico os;
        std::vector<ServicoOS> servicos;
        std::vector<MercadoriaOS> mercadorias;
    };
    std::optional<Lido> reservarELer(const QString& codigo);
    bool abrir(const Lido& l, const QString& erroAbertura, bool janela);
    bool registrar(counter::ItemImportado item, const QString& codigo);
    void desistir(const QString& codigo);

    counter::SessaoVenda& sessao_;
    OrdensServico& ordens_;
    Prompts& prompts_;
    std::function<void()> cancelarCupomAberto_;
    std::function<void(const QString&)> mensagem_;
};

} // namespace valdoria::serviceorders
