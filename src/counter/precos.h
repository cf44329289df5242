#pragma once

#include "platform/decimal.h"

#include <QString>
#include <optional>

namespace valdoria::data {
class Database;
}

namespace valdoria::counter {

struct PrecoClienteResultado {
    Decimal preco;
    QString texto;   // how the price was reached, printed on the receipt
};

// The band in which the operator may move a product's price without a supervisor.
struct LimitesPreco {
    Decimal minimo;
    Decimal maximo;
    QString texto;   // "Mínimo: ... Máximo: ..."
};

// Price rules of the catalogue: the customer's price table and the allowed price variation.
class RegrasPreco {
public:
    explicit RegrasPreco(data::Database& local) : db_(local) {}

    // Price of a product for a customer: the customer's table (or their region's), else the
    // standard price.
    PrecoClienteResultado PrecoCliente(int cliente, int produto);

    // Limits of the product's price-variation rule; nullopt when it has none.
    std::optional<LimitesPreco> LimitesVariacao(int produto, Decimal padrao);
    static bool DentroDaVariacao(const std::optional<LimitesPreco>& limites, Decimal preco);

private:
    bool aplicarTabela(const QString& tabela, int produto, Decimal padrao, PrecoClienteResultado& r,
                       const QString& sufixo);

    data::Database& db_;
};

} // namespace valdoria::counter
