/*
 * Writes a receivables payment on the back-office server as one transaction. gravar first draws
 * the new row codes: one per cash-book entry, one for a bank entry and one for a new remainder
 * receivable. Inside escrita_.transacao it checks that the register is open and applies each
 * receivable update, guarded by the values read. It then inserts the receipts, cash-book entries,
 * the bank entry and the remainder, and marks the customer in pendente. Failures come back as a
 * FalhaGravacao naming the receivable concerned, which tells a closed register and a receivable
 * changed meanwhile apart from other errors.
 */
#include "gravacao.h"

#include "data/codifica.h"
#include "data/database.h"

#include <QSqlQuery>

namespace valdoria::receivables {

namespace {

QVariant valorSql(const Decimal& v) { return v.toString(4); }

// The columns must follow the order of a Recibo's meios, which are bound one after another in that
// order.
const char* const ColunasMeios = "dinheiro, chequeav, chequeap, cartaocred, cartaodeb, boleto, pix, vale";

} // namespace

ResultadoGravacao GravacaoRecebimento::gravar(const PlanoPagamento& plano, const DadosGravacao& d)
{
    using backoffice::Falha;
    using backoffice::ResultadoEscrita;

    data::Codifica codifica(db_);
    // A failed draw leaves its reason in erro and an empty code, and the draws that follow are
    // skipped once erro is set.
    auto codigo = [&](const char* tabela, int tamanho, QString* erro) {
        const auto r = codifica.gerarCodigo(QString::fromLatin1(tabela), QStringLiteral("CODIGO"), tamanho);
        if (!r)
            *erro = r.erro;
        return r ? *r : QString();
    };
    QString erro;
    QStringList codigosLivro;
    for (std::size_t i = 0; i < plano.livro.size() && erro.isEmpty(); ++i)
        codigosLivro << codigo("C000044", 10, &erro);
    // The bank and remainder codes are drawn only when those rows will be written.
    const QString codigoBanco = d.banco && erro.isEmpty() ? codigo("C000042", 6, &erro) : QString();
    const QString codigoRestante = plano.restanteNovo > Decimal() && erro.isEmpty() ? codigo("C000049", 6, &erro) : QString();
    if (!erro.isEmpty())
        return {FalhaGravacao::Outra, {}, erro};

    ResultadoGravacao resultado;
    const auto escrito = escrita_.transacao(
        [&](backoffice::PassoServidor& passo) -> ResultadoEscrita {
            // resultado is reset when the callback starts, so only a failure from its latest run
            // is reported.
            resultado = {};
            auto falhou = [&](FalhaGravacao f, const QString& conta, const QString& e) {
                resultado = {f, conta, e};
                return ResultadoEscrita::falhou(Falha::Outra, e);
            };
            // The register stays open until our commit: closing it meanwhile meets our lock.
            auto r = passo.executar(QStringLiteral("update c000045 set situacao = situacao where codigo = ? and situacao = 1"),
                                    {d.codCaixa});
            if (!r.ok())
                return r;
            // No row matched: the register is not open under this code.
            if (r.linhas != 1)
                return falhou(FalhaGravacao::CaixaFechado, {}, QStringLiteral("caixa fechado"));

            for (const AtualizacaoConta& a : plano.atualizacoes) {
                // Optimistic check: the row matches only while the receivable is open with the
                // amounts read. A payment made elsewhere meanwhile leaves zero rows, and
                // ContaAlterada names that receivable.
                r = passo.executar(
                    QStringLiteral("update c000049 set valor_atual = ?, valor_pago = ?, situacao = ?, filtro = 0, "
                                   "data_pagamento = ? where codigo = ? and situacao = 1 and valor_atual = ? and valor_pago = ?"),
                    {valorSql(a.novoAtual), valorSql(a.novoPago), a.novaSituacao,
                     a.gravarDataPagamento ? QVariant(QDateTime(d.dataPagamento, QTime(0, 0))) : QVariant(),
                     a.codigo, valorSql(a.atualLido), valorSql(a.pagoLido)});
                if (!r.ok() && r.falha == Falha::Conflito)
                    return falhou(FalhaGravacao::ContaAlterada, a.codigo, r.erro);
                if (!r.ok())
                    return r;
                if (r.linhas != 1)
                    return falhou(FalhaGravacao::ContaAlterada, a.codigo, QStringLiteral("conta alterada"));
            }
            for (const Recibo& rc : plano.recibos) {
                // Bound in column order: the six leading values, the means, then troco, credito,
                // the customer, and caixa_banco, which is 2 for a bank payment and 1 otherwise.
                QVariantList p{rc.codConta, d.dataPagamento, valorSql(rc.parcela), valorSql(rc.juros),
                               valorSql(rc.desconto), valorSql(rc.pago)};
                for (const Decimal& m : rc.meios)
                    p << valorSql(m);
                p << valorSql(rc.troco) << valorSql(rc.credito) << d.codCliente << (d.banco ? 2 : 1);
                r = passo.executar(QStringLiteral("insert into c000050 (codconta, data, valor_parcela, valor_juros, "
                                                  "valor_desconto, valor_pago, %1, troco, credito, codcliente, caixa_banco) "
                                                  "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                       .arg(QLatin1String(ColunasMeios)),
                                   p);
                if (!r.ok())
                    return r;
            }
            for (std::size_t i = 0; i < plano.livro.size(); ++i) {
                const LancamentoLivro& l = plano.livro[i];
                r = passo.executar(QStringLiteral("insert into c000044 (codigo, codcaixa, codoperador, data, valor, entrada, "
                                                  "saida, codconta, movimento, historico) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                   {codigosLivro[int(i)], d.codCaixa, d.codCaixa, d.dataCaixa, valorSql(l.valor),
                                    valorSql(l.entrada), valorSql(l.saida), d.planoRecebto, l.movimento,
                                    l.historico.left(120)});
                if (!r.ok())
                    return r;
            }
            if (d.banco) {
                // The bank entry takes the first cash-book entry's value, or zero when there is
                // none, and the payment date when no bank date is set.
                r = passo.executar(QStringLiteral("insert into c000042 (codigo, data, codcontacorrente, valor, documento, "
                                                  "historico, tipo, codconta) values (?, ?, ?, ?, ?, ?, 'C', ?)"),
                                   {codigoBanco, d.dataBanco.isValid() ? d.dataBanco : d.dataPagamento, d.codContaCorrente, valorSql(plano.livro.empty() ? Decimal() : plano.livro.front().valor),
                                    d.documentoBanco.left(20), d.historicoBanco.left(120), d.planoRecebto});
                if (!r.ok())
                    return r;
            }
            // A positive remainder becomes a new open receivable for the customer, issued and due
            // on the register's date.
            if (plano.restanteNovo > Decimal()) {
                const QDateTime dia(d.dataCaixa, QTime(0, 0));
                r = passo.executar(QStringLiteral("insert into c000049 (codigo, codvenda, codcliente, codvendedor, codcaixa, "
                                                  "data_emissao, data_vencimento, valor_original, valor_atual, documento, "
                                                  "tipo, situacao, filtro) values (?, 'RESTAN', ?, '000099', ?, ?, ?, ?, ?, "
                                                  "'RESTANTE DEBITO', 'CARTEIRA', 1, 0)"),
                                   {codigoRestante, d.codCliente, d.codCaixa, dia, dia, valorSql(plano.restanteNovo),
                                    valorSql(plano.restanteNovo)});
                if (!r.ok())
                    return r;
            }
            // The customer's mark for the back office: one row per customer, found and written
            // with the same table name.
            r = passo.executar(QStringLiteral("update pendente set acao = 'UPDATE', servidorpdv = '', trayapi = 0 "
                                              "where tabela = ? and cod_tabela = ?"),
                               {TabelaPendente, d.codCliente});
            if (!r.ok())
                return r;
            // The update found no mark for this customer, so one is inserted.
            if (r.linhas == 0) {
                r = passo.executar(QStringLiteral("insert into pendente (tabela, cod_tabela, acao, servidorpdv, trayapi) "
                                                  "values (?, ?, 'UPDATE', '', 0)"),
                                   {TabelaPendente, d.codCliente});
                if (!r.ok())
                    return r;
            }
            return r;
        },
        1);
    if (escrito.ok())
        return {};
    // A failure recorded through falhou keeps its own kind and receivable code.
    if (resultado.falha != FalhaGravacao::Nenhuma)
        return resultado;
    // A conflict met on the way or at the commit: another checkout got there first.
    if (escrito.falha == Falha::Conflito)
        return {FalhaGravacao::ContaAlterada,
                plano.atualizacoes.empty() ? QString() : plano.atualizacoes.front().codigo, escrito.erro};
    // Any other failure is Outra, with the writer's error text.
    return {FalhaGravacao::Outra, {}, escrito.erro};
}

} // namespace valdoria::receivables
