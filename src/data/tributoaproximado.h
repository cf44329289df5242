#pragma once

#include "platform/decimal.h"

#include <QString>

namespace valdoria::data {

class Database;

// Approximate tax burden of an amount from the IBPT table, by the product's NCM.
class TributoAproximado {
public:
    enum class Esfera { Estadual, Nacional, Municipal };

    explicit TributoAproximado(Database& local) : db_(local) {}

    // amount × rate / 100 with the rate of the product's NCM (exact NCM first, then the first
    // row starting with its four first digits); 0 when anything is unknown or fails.
    Decimal calcular(Esfera esfera, const QString& codigoProduto, Decimal valor) const;

    Decimal estadual(const QString& produto, Decimal valor) const { return calcular(Esfera::Estadual, produto, valor); }
    Decimal nacional(const QString& produto, Decimal valor) const { return calcular(Esfera::Nacional, produto, valor); }
    Decimal municipal(const QString& produto, Decimal valor) const { return calcular(Esfera::Municipal, produto, valor); }

private:
    Database& db_;
};

} // namespace valdoria::data
