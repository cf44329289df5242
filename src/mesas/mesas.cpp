/*
 * Reads the back office's open tables from the server database and formats them for the counter's
 * printer. listar sums each table's lines for the list, linhas returns one table's consumption
 * lines joined with their products, and cabecalho returns its header row or none. referenciaMesa
 * and linhasConferencia turn a header and its lines into the reference text and the check's
 * printed lines. Every query binds its values, and a failed query returns a Resultado failure
 * carrying the driver's error text instead of partial data.
 */
#include "mesas.h"

#include "data/consulta.h"
#include "data/database.h"
#include "fiscal/texto.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::mesas {

namespace {
using data::executar;
using fiscal::Alinhamento;
using fiscal::alinharTexto;

// Right-aligns the text within the width, padding with fill on the left; with fill "0", item 7 in
// width 3 prints as 007.
QString dir(const QString& t, int largura, const QString& fill = QStringLiteral(" "))
{
    return alinharTexto(t, largura, fill, Alinhamento::Direita);
}
QString esq(const QString& t, int largura)
{
    return alinharTexto(t, largura, QStringLiteral(" "), Alinhamento::Esquerda);
}
} // namespace

QString referenciaMesa(const CabecalhoMesa& c)
{
    // Each of ecf, cer and coo is trimmed before it is zero-padded, to 3, 4 and 6 digits
    // respectively.
    return QStringLiteral("ECF: ") + fiscal::zerosEsquerda(c.ecf.trimmed(), 3) + QStringLiteral(" - Conferência de Mesa - ")
           + QStringLiteral("CER No. ") + fiscal::zerosEsquerda(c.cer.trimmed(), 4) + QStringLiteral(" - ")
           + QStringLiteral("COO No. ") + fiscal::zerosEsquerda(c.coo.trimmed(), 6);
}

QStringList linhasConferencia(const CabecalhoMesa& c, const std::vector<LinhaMesa>& linhas)
{
    // The same banner opens and closes the check.
    const QString aguarde = QStringLiteral("** AGUARDE A EMISSAO DO CUPOM FISCAL **");
    QStringList l{aguarde, QString(39, QLatin1Char('-')), QStringLiteral("Numero da Mesa: ") + QString::number(c.numero),
                  QStringLiteral("Abertura......: ") + fiscal::formatarData(c.data) + QLatin1Char(' ')
                      + c.hora.toString(QStringLiteral("hh:mm:ss"))};
    // With no lines, the check is only the banner, a 39-dash rule, the table number and its
    // opening, then the banner again.
    if (!linhas.empty()) {
        const QString traco(48, QLatin1Char('-'));
        l << traco << QStringLiteral("Item Codigo        Descricao")
          << QStringLiteral("                    Qtde Un.  Vl.Unit    Vl.Item") << traco;
        Decimal soma;
        int k = 0;
        for (const LinhaMesa& m : linhas) {
            ++k;
            // A cancelled line is still printed, marked in its description, but it is left out of
            // the total below.
            const QString descricao = m.cancelado ? QStringLiteral("** CANCELADO ** ") + m.produto : m.produto;
            // Each line takes two rows. The first has the item number padded to 3 and the product
            // code padded to 13, then the description in 30 columns. The second has quantity and
            // unit price with 3 decimals and the item total with 2.
            l << dir(QString::number(k), 3, QStringLiteral("0")) + QLatin1Char(' ')
                     + dir(QString::number(m.codProduto), 13, QStringLiteral("0")) + QLatin1Char(' ') + esq(descricao, 30);
            l << QString(14, QLatin1Char(' ')) + dir(fiscal::formatarValor(m.qtde, 3), 10) + esq(m.unidade, 2)
                     + QLatin1Char(' ') + dir(fiscal::formatarValor(m.unitario, 3), 10)
                     + dir(fiscal::formatarValor(m.total, 2), 11);
            // Lines of 10.00, 5.00 (cancelled) and 2.50 print Total: 12.50.
            if (!m.cancelado)
                soma += m.total;
        }
        l << traco << QString(23, QLatin1Char(' ')) + QStringLiteral("Total:") + dir(fiscal::formatarValor(soma, 2), 11);
    }
    l << aguarde;
    return l;
}

Resultado<std::vector<Mesa>> Mesas::listar()
{
    QSqlQuery q(servidor_.handle());
    // The inner join leaves out tables that have no lines. There is no filter on cancelado, so the
    // sum includes cancelled lines. The sum is selected first, so it is read from index 0.
    if (!executar(q,
                  QStringLiteral("select sum(r000002.total) soma, r000001.codigo, r000001.data, r000001.hora "
                                 "from r000001, r000002 where r000001.codigo = r000002.cod_mesa "
                                 "group by r000001.codigo, r000001.data, r000001.hora order by r000001.codigo"),
                  {}))
        return Resultado<std::vector<Mesa>>::falha(q.lastError().text());
    std::vector<Mesa> lista;
    while (q.next())
        lista.push_back({q.value(1).toInt(), q.value(2).toDate(), q.value(3).toTime(), data::decimalDe(q.value(0))});
    return Resultado<std::vector<Mesa>>::ok(std::move(lista));
}

Resultado<std::vector<LinhaMesa>> Mesas::linhas(int numero)
{
    QSqlQuery q(servidor_.handle());
    // A line's product code is matched to the product table's code cast to integer; a line with no
    // matching product is not returned.
    if (!executar(q,
                  QStringLiteral("select r000002.codigo, r000002.cod_produto, c000025.produto, c000025.unidade, "
                                 "c000025.cst, c000025.codbarra, c000025.aliquota, r000002.qtde, r000002.unitario, "
                                 "r000002.total, r000002.cancelado from r000002, c000025 "
                                 "where r000002.cod_produto = cast(c000025.codigo as integer) "
                                 "and r000002.cod_mesa = ? order by r000002.codigo"),
                  {numero}))
        return Resultado<std::vector<LinhaMesa>>::falha(q.lastError().text());
    std::vector<LinhaMesa> lista;
    while (q.next()) {
        // The text columns are trimmed and the money and quantity columns go through decimalDe.
        auto t = [&](int i) { return q.value(i).toString().trimmed(); };
        auto d = [&](int i) { return data::decimalDe(q.value(i)); };
        LinhaMesa m;
        m.codigo = q.value(0).toInt();
        m.codProduto = q.value(1).toInt();
        m.produto = t(2);
        m.unidade = t(3);
        m.cst = t(4);
        m.codBarra = t(5);
        m.aliquota = d(6);
        m.qtde = d(7);
        m.unitario = d(8);
        m.total = d(9);
        // Any non-zero value marks the line as cancelled.
        m.cancelado = q.value(10).toInt() != 0;
        lista.push_back(m);
    }
    return Resultado<std::vector<LinhaMesa>>::ok(std::move(lista));
}

Resultado<std::optional<CabecalhoMesa>> Mesas::cabecalho(int numero)
{
    QSqlQuery q(servidor_.handle());
    // The table number is bound, never spliced into the SQL.
    if (!executar(q, QStringLiteral("select codigo, data, hora, ecf, cer, coo from r000001 where codigo = ?"), {numero}))
        return Resultado<std::optional<CabecalhoMesa>>::falha(q.lastError().text());
    // A missing header is a successful empty result, not a failure, so callers can tell "no such
    // table" from "server unreachable".
    if (!q.next())
        return Resultado<std::optional<CabecalhoMesa>>::ok(std::nullopt);
    auto t = [&](int i) { return q.value(i).toString().trimmed(); };
    return Resultado<std::optional<CabecalhoMesa>>::ok(
        CabecalhoMesa{q.value(0).toInt(), q.value(1).toDate(), q.value(2).toTime(), t(3), t(4), t(5)});
}

} // namespace valdoria::mesas
