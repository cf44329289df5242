/*
 * Reads and writes pre-sales on the server database and checks their products against the local
 * one. Reads return Resultado, so a query failure carries the driver's error text instead of an
 * empty list. cancelar and conciliar write inside escrita_ transactions and guard against other
 * checkouts with the PDV_RESERVA claim table and the open-status test. A lost race becomes a
 * message naming the pre-sale and, where found, the checkout holding it.
 */
#include "prevendas.h"

#include "presales/conciliacao.h"

#include "data/codifica.h"
#include "data/consulta.h"
#include "data/database.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::presales {

namespace {
using data::executar;
} // namespace

Decimal valorUnitarioDaLinha(Decimal valorLinha, Decimal quantidade)
{
    // A zero or negative quantity gives 0 instead of dividing, and a zero amount short-cuts to 0.
    if (!(quantidade > Decimal()) || valorLinha.isZero())
        return Decimal();
    // Six decimals per unit: the quantity times it comes back to the line's amount at cents.
    return valorLinha / quantidade;
}

QString referenciaPreVenda(const QString& codigo)
{
    // Example: " 123 " becomes "PV0000000123"; a code longer than ten characters is kept whole.
    return QStringLiteral("PV") + codigo.trimmed().rightJustified(10, QLatin1Char('0'));
}

Resultado<std::vector<PreVenda>> PreVendas::listar()
{
    QSqlQuery q(servidor_.handle());
    // Lists only pre-sales with situacao 1 and tipo other than 9. The inner joins drop any
    // pre-sale whose customer or seller row is missing.
    if (!executar(q,
                  QStringLiteral("select c000074.codigo, c000074.CODORCAMENTO, c000074.data, c000007.Nome, c000008.Nome, "
                                 "c000074.codcliente, c000074.codvendedor, c000074.total, c000074.desconto, "
                                 "c000074.acrescimo from c000074, c000007, c000008 "
                                 "where c000074.codcliente = c000007.codigo and c000074.codvendedor = c000008.codigo "
                                 "and c000074.tipo <> 9 and c000074.situacao = 1 ORDER BY c000074.CODIGO"),
                  {}))
        return Resultado<std::vector<PreVenda>>::falha(q.lastError().text());
    std::vector<PreVenda> lista;
    while (q.next()) {
        auto t = [&](int i) { return q.value(i).toString().trimmed(); };
        // The braced list fills PreVenda's members in declaration order, so it follows the select
        // list column by column.
        lista.push_back({t(0), t(1), q.value(2).toDate(), t(3), t(4), t(5), t(6), data::decimalDe(q.value(7)),
                         data::decimalDe(q.value(8)), data::decimalDe(q.value(9))});
    }
    return Resultado<std::vector<PreVenda>>::ok(std::move(lista));
}

Resultado<bool> PreVendas::prestacoesVencidas(const QString& codCliente)
{
    // By the customer's code: two customers may share a name, and a name is no pattern.
    QSqlQuery q(servidor_.handle());
    if (!executar(q,
                  QStringLiteral("select first 1 c49.situacao from c000049 C49 where c49.situacao = 1 "
                                 "and c49.data_vencimento <= CURRENT_DATE and c49.codcliente = ?"),
                  {codCliente.trimmed()}))
        return Resultado<bool>::falha(q.lastError().text());
    // True when at least one open instalment (situacao 1) falls due today or earlier; "first 1"
    // stops after one row.
    return Resultado<bool>::ok(q.next());
}

Resultado<std::vector<ItemPreVenda>> PreVendas::itens(const QString& codigo)
{
    QSqlQuery q(servidor_.handle());
    // Lines come in their own code order through a join with the product table, so a line whose
    // product row is gone is left out.
    if (!executar(q,
                  QStringLiteral("select orc.codigo, prod.produto, orc.unidade, prod.cst, prod.codbarra, orc.codgrade, "
                                 "prod.aliquota, orc.codproduto, orc.qtde, orc.unitario, orc.total, orc.desconto, "
                                 "orc.acrescimo, orc.codvendedor from c000075 orc, c000025 prod "
                                 "where orc.codproduto = prod.codigo and orc.numeronota = ? order by orc.codigo"),
                  {codigo}))
        return Resultado<std::vector<ItemPreVenda>>::falha(q.lastError().text());
    std::vector<ItemPreVenda> lista;
    while (q.next()) {
        auto t = [&](int i) { return q.value(i).toString().trimmed(); };
        auto d = [&](int i) { return data::decimalDe(q.value(i)); };
        ItemPreVenda it;
        it.codigo = t(0);
        it.produto = t(1);
        it.unidade = t(2);
        it.cst = t(3);
        it.codBarra = t(4);
        it.codGrade = t(5);
        it.aliquota = d(6);
        // A non-numeric product code becomes 0.
        it.codProduto = t(7).toInt();
        it.qtde = d(8);
        it.unitario = d(9);
        it.total = d(10);
        it.desconto = d(11);
        it.acrescimo = d(12);
        it.codVendedor = t(13);
        lista.push_back(it);
    }
    return Resultado<std::vector<ItemPreVenda>>::ok(std::move(lista));
}

Resultado<bool> PreVendas::emAberto(const QString& codigo)
{
    QSqlQuery q(servidor_.handle());
    if (!executar(q, QStringLiteral("select situacao from c000074 where codigo = ?"), {codigo}))
        return Resultado<bool>::falha(q.lastError().text());
    // A code with no row reads as not open, not as an error.
    return Resultado<bool>::ok(q.next() && q.value(0).toInt() == 1);
}

// Returns a pointer into the given vector: the first line whose product is missing from the local
// estoque table or whose lookup failed. It is nullptr when all are found, and it stays valid only
// while the vector is unchanged.
const ItemPreVenda* PreVendas::itemSemProdutoLocal(const std::vector<ItemPreVenda>& itens)
{
    for (const ItemPreVenda& it : itens) {
        QSqlQuery q(local_.handle());
        if (!executar(q, QStringLiteral("select 1 from estoque where codigo = ?"), {it.codProduto}) || !q.next())
            return &it;
    }
    return nullptr;
}

// Only the NCM's digits are kept, so "1234.56.78" counts as eight. The first line whose product is
// missing or lacks exactly eight digits is named by its description; an empty string means all
// lines pass.
QString PreVendas::itemSemNcm(const std::vector<ItemPreVenda>& itens)
{
    for (const ItemPreVenda& it : itens) {
        QSqlQuery q(local_.handle());
        QString ncm;
        if (executar(q, QStringLiteral("select NCM from estoque where codigo = ?"), {it.codProduto}) && q.next())
            for (const QChar c : q.value(0).toString())
                if (c.isDigit())
                    ncm += c;
        if (ncm.size() != 8)
            return it.produto;
    }
    return {};
}

Resultado<bool> PreVendas::cancelar(const QString& codigo)
{
    // Both conditions sit in the update's where clause, so the check and the change happen in one
    // statement.
    const backoffice::ResultadoEscrita r = escrita_.transacao([&](backoffice::PassoServidor& p) {
        // Only a pre-sale still open that no checkout is selling.
        return p.executar(QStringLiteral("update c000074 set situacao = 3 where codigo = ? and situacao = 1 and not exists "
                                         "(select 1 from PDV_RESERVA r where r.TABELA = 'C000074' and r.CODIGO = c000074.codigo)"),
                          {codigo});
    });
    if (!r.ok())
        return Resultado<bool>::falha(r.erro);
    // Zero rows means the pre-sale is closed, unknown or claimed; whether the claim has an owner
    // decides which message is returned.
    if (r.linhas != 1) {
        const QString dono = reservas_.dono(Tabela, codigo);
        return Resultado<bool>::falha(dono.isEmpty()
                                          ? QStringLiteral("Pré-venda ") + codigo + QStringLiteral(" não está mais em aberto!")
                                          : QStringLiteral("Pré-venda ") + codigo + QLatin1Char(' ')
                                                + backoffice::Reservas::textoEmAtendimento(dono) + QLatin1Char('!'));
    }
    return Resultado<bool>::ok(true);
}

Resultado<QString> PreVendas::conciliar(const Conciliacao& c)
{
    if (const QString erro = c.conferir(); !erro.isEmpty())
        return Resultado<QString>::falha(erro);
    std::vector<const ItemConciliacao*> itens;
    for (const ItemConciliacao& i : c.itens())
        if (i.marcado)
            itens.push_back(&i);
    // Codes come from their own short transactions; one left unused by a failure below is a gap,
    // never a code handed out twice.
    data::Codifica codifica(servidor_);
    // Every line gets its code before the transaction opens, in order, so codigosItens[k] matches
    // itens[k].
    const auto codigo = codifica.gerarCodigo(QStringLiteral("C000074"), QStringLiteral("CODIGO"), 10);
    if (!codigo)
        return Resultado<QString>::falha(codigo.erro);
    QStringList codigosItens;
    for (std::size_t k = 0; k < itens.size(); ++k) {
        const auto ci = codifica.gerarCodigo(QStringLiteral("C000075"), QStringLiteral("CODIGO"), 10);
        if (!ci)
            return Resultado<QString>::falha(ci.erro);
        codigosItens << *ci;
    }

    // conferir above guarantees a chosen customer, so cliente() holds a value here.
    const QString cliente = c.clientes()[std::size_t(*c.cliente())].codigo.rightJustified(6, QLatin1Char('0'));
    const QString caixa = reservas_.caixa();
    const QDateTime agora = QDateTime::currentDateTime();
    // seis pads codes to six digits with leading zeros; numero writes Decimals with four decimals
    // for the server columns.
    auto seis = [](const QString& t) { return t.trimmed().rightJustified(6, QLatin1Char('0')); };
    auto numero = [](Decimal d) { return d.toString(4); };
    QString emAtendimento, fechada;
    const backoffice::ResultadoEscrita r = escrita_.transacao([&](backoffice::PassoServidor& p) {
        // Cleared on entry so the flags describe only the run of the body that produced the
        // result.
        emAtendimento.clear();
        fechada.clear();
        for (const PreVenda& pv : c.preVendas()) {
            // The claim keeps every other checkout off the old pre-sales until this commits.
            auto rr = p.executar(QStringLiteral("insert into PDV_RESERVA (TABELA, CODIGO, CAIXA, CUPOM, DATA_HORA) "
                                                "values (?, ?, ?, '', ?)"),
                                 {Tabela, pv.codigo, caixa, agora});
            // A duplicate key on the claim means another checkout holds that pre-sale. The code is
            // kept so the owner can be named after rollback.
            if (!rr.ok()) {
                if (rr.falha == backoffice::Falha::Duplicado)
                    emAtendimento = pv.codigo;
                return rr;
            }
            rr = p.executar(QStringLiteral("update c000074 set situacao = 3 where codigo = ? and situacao = 1"), {pv.codigo});
            if (!rr.ok())
                return rr;
            // The claim went in but the pre-sale was no longer open, so the transaction fails with
            // the code as its error text.
            if (rr.linhas != 1) {
                fechada = pv.codigo;
                return backoffice::ResultadoEscrita::falhou(backoffice::Falha::Outra, fechada);
            }
        }
        // The new pre-sale takes the seller of the first ticked line; conferir's positive ticked
        // total ensures there is one. It also takes caixa 000099, tipo 0 and situacao 1, so it is
        // listed as open. Subtotal and meio_crediario get the ticked total; total gets the net
        // total.
        auto rr = p.executar(
            QStringLiteral("insert into c000074 (codigo, data, codcliente, codvendedor, codcaixa, total, subtotal, "
                           "meio_crediario, desconto, acrescimo, retirado, obs, cupom_fiscal, tipo, situacao) "
                           "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {*codigo, agora.date(), cliente, seis(itens.front()->item.codVendedor), QStringLiteral("000099"),
             numero(c.totalLiquido()), numero(c.totalMarcado()), numero(c.totalMarcado()), numero(c.desconto()),
             numero(c.acrescimo()), QString(), QString(), 0, 0, 1});
        if (!rr.ok())
            return rr;
        for (std::size_t k = 0; k < itens.size(); ++k) {
            const ItemPreVenda& it = itens[k]->item;
            rr = p.executar(
                QStringLiteral("insert into c000075 (codigo, codnota, numeronota, codproduto, qtde, unitario, total, "
                               "desconto, acrescimo, unidade, codcliente, codvendedor, movimento, data, codgrade) "
                               "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {codigosItens[int(k)], *codigo, *codigo, QString::number(it.codProduto).rightJustified(6, QLatin1Char('0')),
                 numero(it.qtde), numero(it.unitario), numero(it.total), numero(it.desconto), numero(it.acrescimo),
                 it.unidade, cliente, seis(it.codVendedor), 2, agora.date(), it.codGrade});
            if (!rr.ok())
                return rr;
        }
        // The claims on the old pre-sales are removed in the same transaction, so they exist only
        // while it runs and also vanish on rollback.
        for (const PreVenda& pv : c.preVendas()) {
            rr = p.executar(QStringLiteral("delete from PDV_RESERVA where TABELA = ? and CODIGO = ? and CAIXA = ?"),
                            {Tabela, pv.codigo, caixa});
            if (!rr.ok())
                return rr;
        }
        return backoffice::ResultadoEscrita{};
    });
    if (r.ok())
        return Resultado<QString>::ok(*codigo);
    // The owner is looked up after rollback. If that claim is already gone, the generic server
    // message below is used.
    if (!emAtendimento.isEmpty()) {
        if (const QString dono = reservas_.dono(Tabela, emAtendimento); !dono.isEmpty())
            return Resultado<QString>::falha(QStringLiteral("Pré-venda ") + emAtendimento + QLatin1Char(' ')
                                             + backoffice::Reservas::textoEmAtendimento(dono) + QLatin1Char('!'));
    }
    if (!fechada.isEmpty())
        return Resultado<QString>::falha(QStringLiteral("Pré-venda ") + fechada + QStringLiteral(" não está mais em aberto!"));
    return Resultado<QString>::falha(QStringLiteral("Não foi possível conciliar as pré-vendas no servidor!\r") + r.erro);
}

} // namespace valdoria::presales
