#pragma once

#include <QString>

namespace valdoria::counter {
class SessaoVenda;
}

namespace valdoria::fuel {

// Turns a pending fuelling into an item of the coupon. The fuelling stays pending until the
// coupon's recording marks it sold (an item cancelled before that leaves it pending).
class VendaAbastecimento {
public:
    explicit VendaAbastecimento(counter::SessaoVenda& sessao) : sessao_(sessao) {}

    // False (with the message on the screen) when no coupon could be opened or the fuelling is
    // no longer pending.
    bool registrar(int codigo);

private:
    counter::SessaoVenda& sessao_;
};

} // namespace valdoria::fuel
