#pragma once

#include "backoffice/escritaservidor.h"
#include "platform/decimal.h"
#include "platform/resultado.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::manufacturing {

// A product of the back office with its cost and, for an ingredient, its stock.
struct ProdutoFabricacao {
    QString codigo, nome, unidade;
    Decimal precoCusto, estoque;
};

// One ingredient row of the recipe grid.
struct Insumo {
    QString codigo, nome, unidade;
    Decimal qtdePorUnidade, qtdeTotal, valorUnitario;
};

// What is being made: the product, how much, and its ingredients.
struct Producao {
    QString codigo, nome, unidade;
    Decimal quantidade, valorUnitario;
    std::vector<Insumo> insumos;
};

// Every row's total set again for a new quantity produced.
void reescalar(Producao& p);

// Why the production cannot be recorded as it stands (empty when it can): a quantity produced or
// a quantity per unit not above 0.
QString conferirQuantidades(const Producao& p);

// The production order's lines (after the report's title).
QStringList linhasPedidoProducao(const Producao& p, const QString& textoQuantidade);

// Manufacturing on the back-office server. Values are always bound.
class Fabricacao {
public:
    Fabricacao(data::Database& servidor, data::Database& local) : servidor_(servidor), local_(local), escrita_(servidor) {}

    // The product by code (padded to 6), none when it does not exist.
    Resultado<std::optional<ProdutoFabricacao>> produto(const QString& codigo);
    // An ingredient by code with its stock (none without a stock row).
    Resultado<std::optional<ProdutoFabricacao>> insumo(const QString& codigo);
    // The product's recipe as grid rows for `quantidade` produced.
    Resultado<std::vector<Insumo>> receita(const QString& codigo, Decimal quantidade);

    // The stock of each ingredient against everything the grid takes of it (an ingredient listed
    // twice counts twice). The message names the first one short; empty when all are there.
    Resultado<QString> conferirEstoque(const Producao& p);

    // The recording: the recipe replaced, one consumption movement per row and the production
    // movement, all in one server transaction taken after locking the product's row, so two
    // checkouts making the same product never mix their recipes; then the local copy of the recipe.
    // The movement codes come from the code numbering. Empty on success.
    QString gravar(const Producao& p);

private:
    data::Database& servidor_;
    data::Database& local_;
    backoffice::EscritaServidor escrita_;
};

} // namespace valdoria::manufacturing
