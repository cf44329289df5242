/*
 * Price rules read from the local database. PrecoCliente starts from ESTOQUE.PRECO_VENDA and then
 * tries the customer's own price table, or when there is none the table of the customer's region
 * if that region enables it; aplicarTabela first looks for the product's own price in the table
 * and then for the table's percentage. LimitesVariacao turns the product's variation rule into a
 * price band and DentroDaVariacao tests a price against it.
 */
#include "precos.h"

#include "counter/valores.h"
#include "data/database.h"
#include "lookups/catalogo.h"

#include <QSqlQuery>

namespace valdoria::counter {

namespace {

// Decimals are read at high precision, not as doubles; a statement that fails to prepare or run
// yields a query whose next() is false, so callers see it as no row.
QSqlQuery abrir(data::Database& db, const QString& sql, const QVariantList& parametros)
{
    QSqlQuery q(db.handle());
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (q.prepare(sql)) {
        for (const QVariant& v : parametros)
            q.addBindValue(v);
        q.exec();
    }
    return q;
}

} // namespace

bool RegrasPreco::aplicarTabela(const QString& tabela, int produto, Decimal padrao,
                                PrecoClienteResultado& r, const QString& sufixo)
{
    QSqlQuery q = abrir(db_, QStringLiteral("SELECT codigo, CODTABELA, PRECO FROM PRODUTO_TABELA\n"
                                            "where CODTABELA = ?\n and CODPRODUTO = ?"),
                        {tabela, produto});
    if (q.next()) {
        const Decimal preco = lookups::decimalDe(q.value(2));
        // A table price of zero or below is ignored and the table's percentage is tried instead.
        if (preco > Decimal()) {
            r.preco = preco;
            r.texto = QStringLiteral("Preço = Tabela: ") + q.value(1).toString().trimmed() + sufixo;
            return true;
        }
    }
    QSqlQuery t = abrir(db_, QStringLiteral("SELECT codigo, PERCENTUAL FROM TABELA_PRECOS where CODIGO = ?"), {tabela});
    if (t.next()) {
        if (const auto percentual = lookups::decimalOpcional(t.value(1))) {
            // A percentage of the standard price, not rounded here: standard price 10.00 with 90
            // gives 9.00.
            r.preco = padrao * *percentual / Decimal::fromInt(100);
            r.texto = QStringLiteral("Preço = Tabela: ") + tabela + QStringLiteral(" [")
                + formatoValor(*percentual) + QStringLiteral("%]") + sufixo;
            return true;
        }
    }
    // On false r keeps what it had, the standard price and its text.
    return false;
}

PrecoClienteResultado RegrasPreco::PrecoCliente(int cliente, int produto)
{
    PrecoClienteResultado r;
    QSqlQuery p = abrir(db_, QStringLiteral("SELECT PRECO_VENDA FROM ESTOQUE WHERE CODIGO = ?"), {produto});
    r.preco = p.next() ? lookups::decimalDe(p.value(0)) : Decimal();
    r.texto = QStringLiteral("Preço = Padrão do cadastro de produtos");
    const Decimal padrao = r.preco;

    QSqlQuery c = abrir(db_, QStringLiteral("SELECT codigo, CODTABELA_PRECO FROM CLIENTE WHERE CODIGO = ?"), {cliente});
    const QString tabela = c.next() ? c.value(1).toString().trimmed() : QString();
    // A customer with a table never reaches the region, even when that table prices nothing for
    // the product.
    if (!tabela.isEmpty()) {
        aplicarTabela(tabela, produto, padrao, r, {});
        return r;
    }

    QSqlQuery g = abrir(db_, QStringLiteral("SELECT codigo, CODREGIAO FROM CLIENTE WHERE CODIGO = ?"), {cliente});
    const QString regiao = g.next() ? g.value(1).toString().trimmed() : QString();
    if (regiao.isEmpty())
        return r;
    QSqlQuery rg = abrir(db_, QStringLiteral("SELECT codigo, USARTABELA_PRECO, CODTABELA_PRECO FROM GRUPO_REGIAO where CODIGO = ?"),
                         {regiao});
    // The region's table applies only when USARTABELA_PRECO is "1" and a table is set; the suffix
    // names the region in the receipt text.
    if (rg.next() && rg.value(1).toString().trimmed() == QLatin1String("1")) {
        const QString tabelaRegiao = rg.value(2).toString().trimmed();
        if (!tabelaRegiao.isEmpty())
            aplicarTabela(tabelaRegiao, produto, padrao, r, QStringLiteral(" Região: ") + regiao);
    }
    return r;
}

std::optional<LimitesPreco> RegrasPreco::LimitesVariacao(int produto, Decimal padrao)
{
    QSqlQuery q = abrir(db_, QStringLiteral("SELECT VPV.ACRESCIMO, VPV.DESCONTO FROM VARIACAO_PRECO_VENDA VPV\n"
                                            "LEFT OUTER JOIN ESTOQUE PR ON PR.VARIACAO_PRECO_VENDA = VPV.CODIGO\n"
                                            "WHERE PR.CODIGO = ?"),
                        {produto});
    if (!q.next())
        return std::nullopt;
    // A blank percentage leaves that limit at zero, so any price beyond it needs a supervisor.
    const auto acrescimo = lookups::decimalOpcional(q.value(0));
    const auto desconto = lookups::decimalOpcional(q.value(1));
    const Decimal cem = Decimal::fromInt(100);
    LimitesPreco l;
    // Standard price 10.00 with 15 percent increase and 5 percent discount gives maximum 11.50 and
    // minimum 9.50, each rounded half up to two places.
    l.maximo = acrescimo ? (padrao + padrao * *acrescimo / cem).roundHalfUp(2) : Decimal();
    l.minimo = desconto ? (padrao - padrao * *desconto / cem).roundHalfUp(2) : Decimal();
    l.texto = QStringLiteral("Mínimo: ") + formatoValor(l.minimo) + QStringLiteral(" (-")
        + (desconto ? formatoValor(*desconto) : QString()) + QStringLiteral("%) Máximo: ")
        + formatoValor(l.maximo) + QStringLiteral(" (+") + (acrescimo ? formatoValor(*acrescimo) : QString())
        + QStringLiteral("%)");
    return l;
}

bool RegrasPreco::DentroDaVariacao(const std::optional<LimitesPreco>& limites, Decimal preco)
{
    // A product without a rule accepts any price.
    if (!limites)
        return true;
    // Price and both limits are rounded by arredondarItem before comparing, so the band holds at
    // item precision.
    const Decimal p = arredondarItem(preco);
    return p >= arredondarItem(limites->minimo) && p <= arredondarItem(limites->maximo);
}

} // namespace valdoria::counter
