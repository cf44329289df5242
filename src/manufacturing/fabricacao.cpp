/*
 * Reads products, ingredients and recipes from the back-office server and records a production:
 * the product's recipe rows are replaced, one consumption movement is written per ingredient row
 * and one production movement for the product, and then a local copy of the recipe is written. The
 * free functions work on a Producao the caller holds. reescalar recomputes row totals after the
 * quantity changes, conferirQuantidades rejects quantities that are not positive, and
 * linhasPedidoProducao formats the printed order. gravar checks quantities and draws every
 * movement code before it opens the server transaction. It touches the local database only after
 * that transaction succeeds, so a local failure leaves the server part recorded.
 */
#include "fabricacao.h"

#include "data/codifica.h"
#include "data/consulta.h"
#include "data/database.h"
#include "fiscal/texto.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <map>

namespace valdoria::manufacturing {

namespace {
using data::executar;
using backoffice::Falha;
using backoffice::ResultadoEscrita;

// Every code sent to the server goes through here, trimmed and then passed to zerosEsquerda with a
// width of 6, so a typed code and a stored one compare alike.
QString seis(const QString& codigo)
{
    return fiscal::zerosEsquerda(codigo.trimmed(), 6);
}
} // namespace

// Each total is the per-unit quantity times the quantity produced, rounded half up to 4 places;
// for example, 0.125 per unit with 3 produced gives 0.375. A total typed by hand for a row is
// overwritten.
void reescalar(Producao& p)
{
    for (Insumo& i : p.insumos)
        i.qtdeTotal = (i.qtdePorUnidade * p.quantidade).roundHalfUp(4);
}

// Returns the first problem found, checking the produced quantity before the rows in grid order.
// Zero fails as well as negatives. A production with no ingredient rows passes.
QString conferirQuantidades(const Producao& p)
{
    if (!(p.quantidade > Decimal()))
        return QStringLiteral("Favor informar a quantidade fabricada!");
    for (const Insumo& i : p.insumos)
        if (!(i.qtdePorUnidade > Decimal()))
            return QStringLiteral("Favor informar a quantidade do insumo ") + i.codigo + QStringLiteral(" - ") + i.nome
                   + QLatin1Char('!');
    return {};
}

// The widths add up to the 48-column rule lines: a 6-character code, a space, the name aligned
// left in 27, a space, and the total with 3 decimals plus its unit aligned right in 13.
QStringList linhasPedidoProducao(const Producao& p, const QString& textoQuantidade)
{
    QStringList l{QString(48, QLatin1Char('*')), QStringLiteral("Produto: ") + seis(p.codigo) + QStringLiteral(" - ") + p.nome,
                  QStringLiteral("Qtde...: ") + textoQuantidade + QLatin1Char(' ') + p.unidade, QString(48, QLatin1Char('-')),
                  QStringLiteral("Indice Descricao                      Quantidade"), QString(48, QLatin1Char('-'))};
    for (const Insumo& i : p.insumos)
        l << seis(i.codigo) + QLatin1Char(' ')
                 + fiscal::alinharTexto(i.nome, 27, QStringLiteral(" "), fiscal::Alinhamento::Esquerda) + QLatin1Char(' ')
                 + fiscal::alinharTexto(fiscal::formatarValor(i.qtdeTotal, 3) + i.unidade, 13, QStringLiteral(" "),
                                        fiscal::Alinhamento::Direita);
    return l;
}

// A failed query becomes falha with the driver's error text, and no matching row becomes
// ok(nullopt). Stock is left at zero because only c000025 is read.
Resultado<std::optional<ProdutoFabricacao>> Fabricacao::produto(const QString& codigo)
{
    QSqlQuery q(servidor_.handle());
    if (!executar(q, QStringLiteral("select codigo, produto, unidade, precocusto from c000025 where codigo = ?"), {seis(codigo)}))
        return Resultado<std::optional<ProdutoFabricacao>>::falha(q.lastError().text());
    if (!q.next())
        return Resultado<std::optional<ProdutoFabricacao>>::ok(std::nullopt);
    return Resultado<std::optional<ProdutoFabricacao>>::ok(
        ProdutoFabricacao{q.value(0).toString().trimmed(), q.value(1).toString().trimmed(), q.value(2).toString().trimmed(),
                          data::decimalDe(q.value(3)), Decimal()});
}

// This is an inner join with c000100, so a product that has no stock row comes back as none,
// exactly like an unknown code. Column 4 is the current stock.
Resultado<std::optional<ProdutoFabricacao>> Fabricacao::insumo(const QString& codigo)
{
    QSqlQuery q(servidor_.handle());
    if (!executar(q,
                  QStringLiteral("select c000025.codigo, c000025.produto, c000025.unidade, c000025.precocusto, "
                                 "c000100.estoque_atual as estoque from c000025, c000100 "
                                 "where c000025.codigo = c000100.codproduto and c000025.codigo = ?"),
                  {seis(codigo)}))
        return Resultado<std::optional<ProdutoFabricacao>>::falha(q.lastError().text());
    if (!q.next())
        return Resultado<std::optional<ProdutoFabricacao>>::ok(std::nullopt);
    return Resultado<std::optional<ProdutoFabricacao>>::ok(
        ProdutoFabricacao{q.value(0).toString().trimmed(), q.value(1).toString().trimmed(), q.value(2).toString().trimmed(),
                          data::decimalDe(q.value(3)), data::decimalDe(q.value(4))});
}

// Reads the c000079 rows whose codigo is the product, each joined to c000025 for the ingredient's
// name and cost. An ingredient missing from c000025 is dropped by the join. Totals are scaled as
// in reescalar.
Resultado<std::vector<Insumo>> Fabricacao::receita(const QString& codigo, Decimal quantidade)
{
    QSqlQuery q(servidor_.handle());
    if (!executar(q,
                  QStringLiteral("select c000079.codproduto, c000025.produto as nome_produto, c000079.quantidade, "
                                 "c000079.unidade_materiaprima, c000025.precocusto as preco_custo_prod "
                                 "from c000079, c000025 where c000079.codproduto = c000025.codigo and c000079.codigo = ?"),
                  {seis(codigo)}))
        return Resultado<std::vector<Insumo>>::falha(q.lastError().text());
    std::vector<Insumo> lista;
    while (q.next()) {
        // The struct's field order differs from the select's column order: the unit is column 3,
        // the quantity per unit is column 2, and the total starts at zero until the next line sets
        // it.
        Insumo i{q.value(0).toString().trimmed(), q.value(1).toString().trimmed(), q.value(3).toString().trimmed(),
                 data::decimalDe(q.value(2)), Decimal(), data::decimalDe(q.value(4))};
        i.qtdeTotal = (i.qtdePorUnidade * quantidade).roundHalfUp(4);
        lista.push_back(i);
    }
    return Resultado<std::vector<Insumo>>::ok(std::move(lista));
}

// A failed query is returned as falha. A shortfall is a success carrying its message, so the
// caller must check both the result and the text.
Resultado<QString> Fabricacao::conferirEstoque(const Producao& p)
{
    // Grid order, with every row of the same ingredient counted together.
    std::map<QString, Decimal> pedido;
    for (const Insumo& i : p.insumos)
        pedido[seis(i.codigo)] += i.qtdeTotal;
    for (const Insumo& i : p.insumos) {
        const auto r = insumo(i.codigo);
        if (!r)
            return Resultado<QString>::falha(r.erro);
        // An ingredient with no stock row counts as 0 in stock, so any positive request for it
        // fails the check.
        const Decimal estoque = *r ? (*r)->estoque : Decimal();
        const Decimal solicitado = pedido[seis(i.codigo)];
        // Only a strictly smaller stock fails. For example, rows taking 2 and 3 of the same
        // ingredient request 5, and a stock of exactly 5 passes.
        if (estoque < solicitado)
            return Resultado<QString>::ok(QStringLiteral("Produto com estoque insuficiente!\rProduto: ") + i.nome + QLatin1Char('\r')
                                          + QStringLiteral("Quantidade em Estoque: ") + fiscal::formatarValor(estoque, 2)
                                          + QLatin1Char('\r') + QStringLiteral("Quantidade solicitada: ")
                                          + fiscal::formatarValor(solicitado, 2));
    }
    return Resultado<QString>::ok(QString());
}

QString Fabricacao::gravar(const Producao& p)
{
    // Quantities are checked before any code is drawn, so bad input consumes nothing from the
    // numbering.
    if (const QString erro = conferirQuantidades(p); !erro.isEmpty())
        return erro;
    // The codes first, each in its own short transaction of the numbering; one left unused by a
    // failed recording is only a gap.
    QStringList codigos;
    data::Codifica codifica(servidor_);
    // The loop runs from 0 up to size inclusive, so it draws size + 1 codes. With 3 rows it draws
    // 4: the codes at 0 to 2 go to the consumption movements, and the code at 3 goes to the
    // production movement. A failure returns before anything is written on the server.
    for (std::size_t n = 0; n <= p.insumos.size(); ++n) {
        const auto c = codifica.gerarCodigo(QStringLiteral("C000032"), QStringLiteral("CODIGO"), 6);
        if (!c)
            return c.erro;
        codigos << *c;
    }
    const QString produto = seis(p.codigo);
    const QDate hoje = QDate::currentDate();
    // Each step's non-ok result is returned at once, which ends the sequence with that result. The
    // lambda's final value is the production movement's result.
    const ResultadoEscrita r = escrita_.transacao([&](backoffice::PassoServidor& s) -> ResultadoEscrita {
        // Whoever makes this product now waits for us, or we for them: one recipe at a time.
        ResultadoEscrita t = s.executar(QStringLiteral("update c000025 set codigo = codigo where codigo = ?"), {produto});
        if (!t.ok())
            return t;
        // A product missing from c000025 updates zero rows, and this is caught before its old
        // recipe is deleted.
        if (t.linhas != 1)
            return ResultadoEscrita::falhou(Falha::Outra, QStringLiteral("Produto ") + produto
                                                              + QStringLiteral(" não existe no servidor!"));
        // The recipe is replaced wholesale: all old rows go, and one row is inserted per grid row.
        // An ingredient that appears twice in the grid therefore gets two recipe rows.
        t = s.executar(QStringLiteral("delete from c000079 where codigo = ?"), {produto});
        if (!t.ok())
            return t;
        // Writes one c000032 row. Its total is qtde times unitario rounded to 2 places, the unit
        // is cut to 6 characters, tipo fills the movimento column, and the date is today. The
        // remaining columns are fixed empty strings or zeros.
        auto movimento = [&](const QString& codigo, const QString& codProduto, Decimal qtde, Decimal estoque, Decimal unitario,
                             const QString& unidade, const QString& tipo) {
            return s.executar(
                QStringLiteral("insert into c000032 (codigo, codnota, serial, numeronota, codproduto, qtde, movimento_estoque, "
                               "unitario, desconto, total, unidade, aliquota, cupom_item, cupom_numero, cupom_modelo, "
                               "ecf_serie, ecf_caixa, codcliente, codvendedor, movimento, data, cst, base_calculo, valor_icms) "
                               "values (?, '', '', '', ?, ?, ?, ?, 0, ?, ?, 0, '0', '', '', '', '', '', '', ?, ?, '', 0, 0)"),
                {codigo, codProduto, qtde.toString(4), estoque.toString(4), unitario.toString(4),
                 (qtde * unitario).roundHalfUp(2).toString(2), unidade.left(6), tipo, hoje});
        };
        int n = 0;
        for (const Insumo& i : p.insumos) {
            t = s.executar(QStringLiteral("insert into c000079 (codigo, produto, unidade_produto, codproduto, "
                                          "unidade_materiaprima, quantidade) values (?, ?, ?, ?, ?, ?)"),
                           {produto, p.nome.left(50), p.unidade.left(6), seis(i.codigo), i.unidade.left(6),
                            i.qtdePorUnidade.toString(4)});
            if (!t.ok())
                return t;
            // This is a consumption movement, type "11", whose stock movement is the total negated
            // (0 - qtdeTotal): 2.5 consumed is stored as -2.5. n advances, so codes are used in
            // row order.
            t = movimento(codigos[n++], seis(i.codigo), i.qtdeTotal, Decimal() - i.qtdeTotal, i.valorUnitario, i.unidade,
                          QStringLiteral("11"));
            if (!t.ok())
                return t;
        }
        // The code left after the loop goes to the production movement, type "13", whose stock
        // movement is the positive quantity produced.
        return movimento(codigos[n], produto, p.quantidade, p.quantidade, p.valorUnitario, p.unidade, QStringLiteral("13"));
    });
    // When the server part fails, its message is returned and the local database is not touched.
    if (!r.ok())
        return r.erro;

    // The local copy of the recipe, whole or not at all.
    data::Transaction t(local_);
    QSqlQuery q(local_.handle());
    QString erro;
    // Local keys are integers: produto.toInt() turns "000042" into 42. Once ok is false, && skips
    // the remaining inserts, so erro keeps the first failure's message.
    bool ok = executar(q, QStringLiteral("delete from estoque_indice where cod_produto = ?"), {produto.toInt()}, &erro);
    for (const Insumo& i : p.insumos)
        ok = ok
             && executar(q, QStringLiteral("insert into estoque_indice (cod_produto, cod_indice, qtde) values (?, ?, ?)"),
                         {produto.toInt(), i.codigo.toInt(), i.qtdePorUnidade.toString(4)}, &erro);
    // At this point the server part is already recorded, so the message says so. An empty erro
    // means the commit itself failed, and the transaction's own error is reported instead.
    if (!ok || !t.commit()) {
        t.rollback();
        return QStringLiteral("A fabricação foi gravada no servidor, mas a receita local não: ") + (erro.isEmpty() ? t.error() : erro);
    }
    return {};
}

} // namespace valdoria::manufacturing
