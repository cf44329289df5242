#pragma once

#include "recebimento.h"

namespace valdoria::fiscal {
class Ecf;
}

namespace valdoria::receivables {

// Receipts and booklets as management reports of the fiscal layer; a failing step is offered
// again ("Erro no ECF!") until it goes through or the operator gives up.
class RelatorioEcf final : public ImpressoraRelatorio {
public:
    RelatorioEcf(fiscal::Ecf& ecf, Prompts& prompts) : ecf_(ecf), prompts_(prompts) {}
    bool imprimir(const QString& titulo, const QStringList& linhas) override;

private:
    bool repetir(const std::function<QString()>& passo);

    fiscal::Ecf& ecf_;
    Prompts& prompts_;
};

} // namespace valdoria::receivables
