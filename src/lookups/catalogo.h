#pragma once

#include "lookups/indicenomes.h"
#include "platform/decimal.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <optional>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::lookups {

// One product of the local catalogue (ESTOQUE), with the columns the counter and the lookups use.
struct ProdutoCatalogo {
    int codigo = 0;
    QString nome, cod_barra, codbarra_embalagem, unidade, cst;
    Decimal aliquota, estoque, preco_venda, preco_promocao;
    QDateTime inicio_promocao, final_promocao;
    QString situacao, cor, usa_grade, ncm;
    std::optional<int> variacao_preco_venda;
    QString referencia, tamanho, st, localizacao, iat, ippt;

    bool inativo() const { return situacao == QLatin1String("1"); }
};

// One size/colour row of a grid product (GRADE_PRODUTO).
struct GradeProduto {
    QString codigo;
    int codproduto = 0;
    QString codbarra, numeracao, cor;
    Decimal estoque;
};

// A price table of a product, as the price-table choice and the product search list it.
struct TabelaProduto {
    QString codigo;     // empty for the standard price
    QString descricao;
    std::optional<Decimal> preco;
    std::optional<Decimal> percentual;
};

// Products read at a time for a list: a little more than the product search shows at once.
constexpr int PaginaProdutos = 40;

// The answer of a name search: every code, in listing order, and the first products already read.
struct PesquisaNome {
    std::vector<int> codigos;
    std::vector<ProdutoCatalogo> primeiros;
};

// What a typed or scanned code means once the internal and scale-label forms are unwrapped.
struct CodigoInterpretado {
    QString texto;                        // what is searched
    std::optional<Decimal> precoEtiqueta; // price carried by a scale label
    bool etiquetaIlegivel = false;        // a scale label whose price part is not a number
};

// Internal codes ("29999" + 7 digits + check digit) become their 7 digits. When weighed goods are
// looked up, a text that starts with "2" and is longer than 8 characters is a scale label: the
// product code follows the "2" (`tamanhoCodigo` digits), then the price in cents up to the
// twelfth character.
CodigoInterpretado interpretarCodigo(const QString& textoMaiusculo, bool pesquisarPesaveis,
                                     int tamanhoCodigo);

// Read-only queries of the local catalogue. Every value typed by the operator travels as a
// bound parameter; names are matched without regard to case or accents.
class CatalogoProdutos {
public:
    explicit CatalogoProdutos(data::Database& local) : db_(local), nomes_(local) {}

    // Products whose barcode, packaging barcode or code equal the text, plus the products of
    // the grid rows whose barcode equals `codigoGrade`.
    std::vector<ProdutoCatalogo> porCodigo(const QString& texto, const QString& codigoGrade,
                                           bool ordenarPorNome = false);
    // The same with the grid rows already read.
    std::vector<ProdutoCatalogo> porCodigo(const QString& texto, const std::vector<GradeProduto>& grade,
                                           bool ordenarPorNome = false);
    // Codes of the products whose name contains the text ("%" inside the text stands for any run
    // of characters, "_" for one character; case and accents do not count), or whose barcode
    // equals it; by name, then code. Only codes: a common word names tens of thousands of
    // products, which are read a page at a time (produtos) as the list is scrolled.
    std::vector<int> codigosPorNome(const QString& texto);
    // The same, with the first `primeiros` products read in the same transaction.
    PesquisaNome pesquisarNome(const QString& texto, int primeiros);
    std::optional<ProdutoCatalogo> produto(int codigo);
    // The products of these codes, in the same order; codes no longer in the catalogue are left out.
    std::vector<ProdutoCatalogo> produtos(const std::vector<int>& codigos);

    std::vector<GradeProduto> gradePorCodigoBarras(const QString& codbarra);
    std::vector<GradeProduto> gradeDoProduto(int codproduto);

    // The standard price ("PADRÃO") followed by the product's price tables.
    std::vector<TabelaProduto> tabelasParaEscolha(int codproduto);
    // The price tables in which the product has a price.
    std::vector<TabelaProduto> tabelasDoProduto(int codproduto);

    const QString& ultimoErro() const { return erro_; }

private:
    std::vector<ProdutoCatalogo> listar(const QString& sql, const QVariantList& parametros);
    std::vector<GradeProduto> listarGrade(const QString& sql, const QVariantList& parametros);
    std::vector<TabelaProduto> listarTabelas(const QString& sql, const QVariantList& parametros);
    std::vector<int> listarCodigos(const QString& sql, const QVariantList& parametros);
    std::optional<QSqlQuery> executar(const QString& sql, const QVariantList& parametros);

    data::Database& db_;
    NomesCatalogo nomes_;
    QString erro_;
};

// Converts a column read with exact precision to Decimal (0 for NULL or blank).
Decimal decimalDe(const QVariant& valor);
std::optional<Decimal> decimalOpcional(const QVariant& valor);

} // namespace valdoria::lookups
