#pragma once

#include "platform/decimal.h"

#include <QString>
#include <optional>
#include <vector>

namespace valdoria::data {

// The in-memory tax-rate table: Codigo such as "01T0017", Aliquota as a fraction (0.17).
class TabelaAliquotas {
public:
    struct Linha {
        QString Codigo;
        Decimal Aliquota;
    };

    // The five rows the checkout starts with: 01T0017, 02T0007, 03T0012, 04T0025, 05T0000.
    void preencherPadrao();
    void inserir(const QString& codigo, Decimal aliquota);
    std::optional<Decimal> aliquota(const QString& codigo) const;
    // Code of the first row with this rate (fraction), if any.
    std::optional<QString> codigo(Decimal aliquota) const;
    const std::vector<Linha>& linhas() const { return linhas_; }

private:
    std::vector<Linha> linhas_;
};

} // namespace valdoria::data
