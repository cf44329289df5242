/*
 * Turns a typed or scanned entry into a filled ItemImportado. LocalizarProdutoVenda clears the
 * item, strips an optional "quantity*" prefix, interprets the code, searches the catalogue by code
 * (with grid barcodes) and falls back to a name search, letting the pesquisarProduto hook settle
 * several matches. A single active product then passes the optional stock warning before preencher
 * sets its price from the standard price, a price table, the grid size, a promotion and any label
 * price. consultarPreco runs the same lookup for the price consultation and folds its result codes
 * into three answers.
 */
#include "localizador.h"

#include "counter/sessaovenda.h"
#include "counter/valores.h"
#include "data/configuracao.h"
#include "data/funcoes.h"
#include "platform/prompts.h"
#include "platform/valordigitado.h"

#include <QSqlQuery>

namespace valdoria::counter {

using lookups::ProdutoCatalogo;

// Only the first "*" splits the entry. "1,5*ARROZ" gives presente true, digitado "1,5" and resto
// "ARROZ"; an entry with no "*" is kept whole, trimmed, in resto with presente false.
PrefixoQuantidade lerPrefixoQuantidade(const QString& entrada)
{
    PrefixoQuantidade p;
    const qsizetype estrela = entrada.indexOf(QLatin1Char('*'));
    if (estrela < 0) {
        p.resto = entrada.trimmed();
        return p;
    }
    p.presente = true;
    p.digitado = entrada.left(estrela).trimmed();
    p.resto = entrada.mid(estrela + 1).trimmed();
    // A value that reads but is not above zero, such as "0*7891234567895", leaves quantidade empty
    // exactly as unreadable text does, so the caller refuses both.
    if (const auto q = lerValorDigitado(p.digitado, 3); q && *q > Decimal())
        p.quantidade = q;
    return p;
}

LocalizadorProduto::LocalizadorProduto(lookups::CatalogoProdutos& catalogo, const data::TConfigPDV& config,
                                       int tamanhoCodigoBalanca, Prompts& prompts, GanchosVenda& ganchos)
    : catalogo_(catalogo), config_(config), tamanhoCodigo_(tamanhoCodigoBalanca), prompts_(prompts),
      ganchos_(ganchos)
{
}

ResultadoLocalizacao LocalizadorProduto::escolherEntreVarios(const QString& texto,
                                                             std::optional<ProdutoCatalogo>& escolhido)
{
    // The hook answers -1 when the operator cancels and 0 or less when nothing was chosen; a
    // missing hook counts as 0. A chosen code is read again from the catalogue, so an inactive
    // product still comes back as Inativo.
    const int codigo = ganchos_.pesquisarProduto ? ganchos_.pesquisarProduto(texto) : 0;
    if (codigo == -1)
        return ResultadoLocalizacao::Cancelado;
    if (codigo <= 0)
        return ResultadoLocalizacao::NaoEncontrado;
    escolhido = catalogo_.produto(codigo);
    if (!escolhido)
        return ResultadoLocalizacao::NaoEncontrado;
    return escolhido->inativo() ? ResultadoLocalizacao::Inativo : ResultadoLocalizacao::Encontrado;
}

ResultadoLocalizacao LocalizadorProduto::LocalizarProdutoVenda(const QString& entrada, ItemImportado& item)
{
    // Cleared first so nothing from an earlier lookup survives; note that a quantity prefix is
    // copied into the item before the later checks, so it stays there on every failing return
    // after it.
    item.limpar();
    // Trimmed and upper-cased once, so the prefix reader, the code interpreter and the name search
    // all see the same text.
    QString texto = entrada.trimmed().toUpper();

    // A quantity that cannot be read is refused: taking it for 1 would sell what was not asked.
    if (const PrefixoQuantidade prefixo = lerPrefixoQuantidade(texto); prefixo.presente) {
        if (!prefixo.quantidade)
            return ResultadoLocalizacao::QuantidadeInvalida;
        item.quantidade = *prefixo.quantidade;
        texto = prefixo.resto;
    }

    // The scale flag and code size decide whether a scale label is read; such a label may carry a
    // price, used at the end of preencher.
    const lookups::CodigoInterpretado codigo =
        lookups::interpretarCodigo(texto, config_.PESQUISAR_PROD_PESAVEIS, tamanhoCodigo_);
    if (codigo.etiquetaIlegivel)
        return ResultadoLocalizacao::EtiquetaIlegivel;
    const QString busca = codigo.texto;

    std::optional<ProdutoCatalogo> achado;
    std::vector<lookups::GradeProduto> gradeLida;
    ResultadoLocalizacao resultado = ResultadoLocalizacao::NaoEncontrado;
    // Only a non-empty, all-integer entry without "-" is searched as a code: "7891234567895" goes
    // to the code search, "ARROZ" or "12-3" straight to the name search.
    bool procurarNome = busca.isEmpty() || busca.contains(QLatin1Char('-')) || !data::ehInteiro(busca);
    if (!procurarNome) {
        // A grid barcode names one size/colour of a grid product.
        gradeLida = catalogo_.gradePorCodigoBarras(busca);
        const auto produtos = catalogo_.porCodigo(busca, gradeLida);
        if (produtos.size() == 1) {
            achado = produtos.front();
            resultado = achado->inativo() ? ResultadoLocalizacao::Inativo : ResultadoLocalizacao::Encontrado;
        } else if (produtos.size() > 1) {
            resultado = escolherEntreVarios(busca, achado);
        } else {
            // A number that matches no code is still tried as a name.
            procurarNome = true;
        }
    }
    if (procurarNome) {
        // A name match never comes from a grid barcode, so rows read for the failed code search
        // must not give it a size.
        gradeLida.clear();
        if (busca.isEmpty())
            return ResultadoLocalizacao::NaoEncontrado;
        const lookups::PesquisaNome achados = catalogo_.pesquisarNome(busca, 1);
        // Taken directly only when the search finds exactly one code and returns its one record;
        // several codes go to the operator.
        if (achados.codigos.size() == 1 && achados.primeiros.size() == 1) {
            achado = achados.primeiros.front();
            resultado = achado->inativo() ? ResultadoLocalizacao::Inativo : ResultadoLocalizacao::Encontrado;
        } else if (achados.codigos.size() > 1) {
            resultado = escolherEntreVarios(busca, achado);
        } else {
            return ResultadoLocalizacao::NaoEncontrado;
        }
    }
    // Inativo, Cancelado and NaoEncontrado from the operator's choice return here with the item
    // left unfilled.
    if (resultado != ResultadoLocalizacao::Encontrado || !achado)
        return resultado;

    // With the warning on, stock of zero or below asks the operator; declining returns Desistiu
    // before the item is filled.
    if (config_.AVISAR_PROD_SEM_ESTOQUE && !(achado->estoque > Decimal())
        && !prompts_.question(QStringLiteral("O estoque do produto está menor ou igual a 0. Deseja Continuar?"),
                              QStringLiteral("ValdoriaPDV"), PromptIcon::Question))
        return ResultadoLocalizacao::Desistiu;

    preencher(*achado, gradeLida, codigo.precoEtiqueta, item);
    return ResultadoLocalizacao::Encontrado;
}

void LocalizadorProduto::preencher(const ProdutoCatalogo& p, const std::vector<lookups::GradeProduto>& gradeLida,
                                   const std::optional<Decimal>& precoEtiqueta, ItemImportado& item)
{
    item.descricao = p.nome;
    // A blank barcode falls back to the product code as text, so product 42 without a barcode
    // gives "42".
    item.codigoDigitado = p.cod_barra.trimmed().isEmpty() ? QString::number(p.codigo) : p.cod_barra;
    item.unidade = p.unidade;
    item.codigoProduto = p.codigo;
    item.cst = p.cst;
    item.aliquota = p.aliquota;
    item.estoque = p.estoque;

    item.unitario = p.preco_venda;
    // The price table applies only when PRECO_PRODUTO is 1 and the hook names a table; the first
    // of the product's tables with that code and a price replaces the standard price, otherwise
    // preco_venda stays.
    if (config_.PRECO_PRODUTO == 1 && ganchos_.escolherTabela) {
        const QString tabela = ganchos_.escolherTabela(p.codigo);
        if (!tabela.isEmpty()) {
            for (const lookups::TabelaProduto& t : catalogo_.tabelasDoProduto(p.codigo))
                if (t.codigo == tabela && t.preco) {
                    item.unitario = *t.preco;
                    break;
                }
        }
    }
    // unitarioPadrao is the catalogue price whatever table applied; unitarioAnterior keeps the
    // price after the table and before any promotion.
    item.unitarioPadrao = p.preco_venda;
    item.unitarioAnterior = item.unitario;
    item.descontoUnitario = item.acrescimoUnitario = Decimal();
    item.cor = p.cor;
    item.tamanho.clear();

    // The size of a grid product: from the grid barcode read, or chosen by the operator.
    bool doCodigoGrade = false;
    // A size from the grid barcode read wins; the operator is asked only for a grid product with
    // no matching row, and an empty or out-of-range choice leaves the size empty.
    for (const lookups::GradeProduto& g : gradeLida)
        if (g.codproduto == p.codigo) {
            item.codigoGrade = g.codigo;
            item.tamanho = g.numeracao;
            doCodigoGrade = true;
            break;
        }
    if (p.usa_grade == QLatin1String("1") && !doCodigoGrade && ganchos_.escolherGrade) {
        const auto grade = catalogo_.gradeDoProduto(p.codigo);
        if (!grade.empty())
            if (const auto linha = ganchos_.escolherGrade(p.codigo); linha && *linha >= 0 && *linha < int(grade.size())) {
                item.tamanho = grade[std::size_t(*linha)].numeracao;
                item.codigoGrade = grade[std::size_t(*linha)].codigo;
            }
    }

    // The time comes from the agora hook when set, so the promotion window can be tested against a
    // fixed moment.
    const QDateTime agora = ganchos_.agora ? ganchos_.agora() : QDateTime::currentDateTime();
    // A promotion needs the setting on, a price above zero, two valid dates and now inside them,
    // both ends included; it overrides any table price.
    if (config_.PRECO_PROMOCIONAL && p.preco_promocao > Decimal() && p.inicio_promocao.isValid()
        && p.final_promocao.isValid() && p.inicio_promocao <= agora && agora <= p.final_promocao) {
        item.unitario = p.preco_promocao;
        item.promocao = true;
    }

    // A label price fixes the total and derives the quantity, replacing any typed prefix: a label
    // of 7.50 for a unit price of 15.00 gives quantity 0.5. Without a label, or with a zero price,
    // the total comes from quantity times unit price.
    if (precoEtiqueta && item.unitario > Decimal()) {
        item.quantidade = *precoEtiqueta / item.unitario;
        item.total = totalDerivado(item.unitario, item.quantidade);
    } else {
        item.total = Truncar_Valor(2, item.quantidade * item.unitario);
    }
}

// Inativo, EtiquetaIlegivel, QuantidadeInvalida and NaoEncontrado all answer NaoEncontrado; only
// Desistiu and Cancelado answer Desistiu.
lookups::RespostaConsulta consultarPreco(LocalizadorProduto& localizador, const QString& entrada)
{
    ItemImportado item;
    lookups::RespostaConsulta r;
    switch (localizador.LocalizarProdutoVenda(entrada, item)) {
    case ResultadoLocalizacao::Encontrado:
        r.resultado = lookups::ResultadoConsulta::Encontrado;
        r.produto = {item.codigoProduto, item.descricao, item.unidade, item.unitario, item.estoque, item.promocao};
        break;
    case ResultadoLocalizacao::Desistiu:
    case ResultadoLocalizacao::Cancelado:
        r.resultado = lookups::ResultadoConsulta::Desistiu;
        break;
    default:
        r.resultado = lookups::ResultadoConsulta::NaoEncontrado;
    }
    return r;
}

} // namespace valdoria::counter
