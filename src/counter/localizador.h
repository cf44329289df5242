#pragma once

#include "counter/itemimportado.h"
#include "lookups/catalogo.h"
#include "lookups/precoconsulta.h"

#include <QDateTime>
#include <optional>

namespace valdoria {
class Prompts;
namespace data { struct TConfigPDV; }
}

namespace valdoria::counter {

struct GanchosVenda;

// Result codes of the product lookup.
enum class ResultadoLocalizacao {
    Encontrado = 0,
    NaoEncontrado = 1,
    Inativo = 2,
    EtiquetaIlegivel = 3,
    Cancelado = 4,      // the operator left the product search
    Desistiu = 5,       // the operator declined the stock warning: nothing to show
    QuantidadeInvalida = 6, // what stands before "*" is not a quantity above zero
};

// The quantity typed before "*" ("3*7891234567895", "1,5*ARROZ").
struct PrefixoQuantidade {
    bool presente = false;               // the entry has a "*"
    QString digitado;                    // what stands before it, trimmed
    std::optional<Decimal> quantidade;   // nullopt when that is not a quantity above zero
    QString resto;                       // what follows it, trimmed
};
PrefixoQuantidade lerPrefixoQuantidade(const QString& entrada);

// Turns what the cashier typed or scanned into the pending item: quantity prefix ("3*..."),
// internal codes, scale labels, barcodes, packaging barcodes, codes, grid barcodes and names,
// then the price (price table, promotion) and the total.
class LocalizadorProduto {
public:
    LocalizadorProduto(lookups::CatalogoProdutos& catalogo, const data::TConfigPDV& config,
                       int tamanhoCodigoBalanca, Prompts& prompts, GanchosVenda& ganchos);

    ResultadoLocalizacao LocalizarProdutoVenda(const QString& entrada, ItemImportado& item);

private:
    ResultadoLocalizacao escolherEntreVarios(const QString& texto, std::optional<lookups::ProdutoCatalogo>& escolhido);
    void preencher(const lookups::ProdutoCatalogo& p, const std::vector<lookups::GradeProduto>& gradeLida,
                   const std::optional<Decimal>& precoEtiqueta, ItemImportado& item);

    lookups::CatalogoProdutos& catalogo_;
    const data::TConfigPDV& config_;
    int tamanhoCodigo_;
    Prompts& prompts_;
    GanchosVenda& ganchos_;
};

// The price consultation's reading of the lookup: the product as priced now, "not found" for a
// missing or inactive one, and "gave up" when the operator left the search or declined the stock
// warning (the consultation then shows nothing new).
lookups::RespostaConsulta consultarPreco(LocalizadorProduto& localizador, const QString& entrada);

} // namespace valdoria::counter
