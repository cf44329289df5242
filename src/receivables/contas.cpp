/*
 * Reads the back-office server's receivables data: customers, accounts with a filter, earlier
 * payments, the products and services of a sale, bank accounts and a cash register's state, plus
 * two updates. Queries go through two private helpers: abrir runs a forward-only statement with
 * bound values, and lista maps every row through a converter into a vector wrapped in Resultado,
 * or returns the statement's error. The SQL fragment from condicao and the values from comData
 * have to agree: only Filtro::Vencidas adds a placeholder, and comData appends today's date last
 * to match it. Text columns are trimmed as they are read.
 */
#include "contas.h"

#include "data/consulta.h"
#include "data/database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::receivables {

namespace {

// This is appended after the filter's fragment so the order comes last; the code breaks ties
// between accounts due on the same date.
const QString Ordem = QStringLiteral(" order by data_vencimento,CODIGO");

bool abrir(QSqlQuery& q, const QString& sql, const QVariantList& p, QString* erro)
{
    // Each row is read once, in order, so the result does not need to be kept scrollable.
    q.setForwardOnly(true);
    return data::executar(q, sql, p, erro);
}

// The date goes after the values already given because the filter's placeholder comes after the
// where clause; for doCliente with Vencidas, {codCliente, hoje} matches "codcliente = ?" and then
// "DATA_VENCIMENTO <= ?".
QVariantList comData(Filtro f, const QDate& hoje, QVariantList p)
{
    if (f == Filtro::Vencidas)
        p << hoje;
    return p;
}

ClienteReceber clienteDe(const QSqlQuery& q)
{
    ClienteReceber c;
    c.codigo = q.value(QStringLiteral("CODIGO")).toString().trimmed();
    c.nome = q.value(QStringLiteral("NOME")).toString().trimmed();
    c.endereco = q.value(QStringLiteral("ENDERECO")).toString().trimmed();
    c.bairro = q.value(QStringLiteral("BAIRRO")).toString().trimmed();
    c.cidade = q.value(QStringLiteral("CIDADE")).toString().trimmed();
    c.uf = q.value(QStringLiteral("UF")).toString().trimmed();
    c.cpf = q.value(QStringLiteral("CPF")).toString().trimmed();
    c.limite = data::decimalDe(q.value(QStringLiteral("LIMITE")));
    c.situacao = q.value(QStringLiteral("SITUACAO")).toInt();
    return c;
}

// The converter is called once per row; a statement that fails gives falha, while no rows gives ok
// with an empty vector.
template <class T, class F>
Resultado<std::vector<T>> lista(data::Database& db, const QString& sql, const QVariantList& p, F de)
{
    QSqlQuery q(db.handle());
    QString erro;
    if (!abrir(q, sql, p, &erro))
        return Resultado<std::vector<T>>::falha(erro);
    std::vector<T> v;
    while (q.next())
        v.push_back(de(q));
    return Resultado<std::vector<T>>::ok(std::move(v));
}

} // namespace

QString ClienteReceber::linhaEndereco() const
{
    // For example, endereco "Rua A 10", bairro "Centro", cidade "Lagoa" and uf "MG" give "Rua A 10
    // Centro - Lagoa/MG".
    return endereco + QLatin1Char(' ') + bairro + QStringLiteral(" - ") + cidade + QLatin1Char('/') + uf;
}

ContaReceber contaDe(const QSqlQuery& q)
{
    ContaReceber c;
    auto texto = [&](const char* n) { return q.value(QString::fromLatin1(n)).toString().trimmed(); };
    auto valor = [&](const char* n) { return data::decimalDe(q.value(QString::fromLatin1(n))); };
    c.codigo = texto("CODIGO");
    c.documento = texto("DOCUMENTO");
    c.codCliente = texto("CODCLIENTE");
    c.codVenda = texto("CODVENDA");
    c.nossoNumero = texto("NOSSONUMERO");
    c.numeroCupom = texto("NUMERO_CUPOM");
    c.tipo = texto("TIPO");
    c.codCedente = texto("CODCEDENTE");
    c.dataEmissao = q.value(QStringLiteral("DATA_EMISSAO")).toDateTime();
    c.dataVencimento = q.value(QStringLiteral("DATA_VENCIMENTO")).toDateTime();
    // The payment date is copied only when it is not null; otherwise the field keeps its default.
    if (!q.value(QStringLiteral("DATA_PAGAMENTO")).isNull())
        c.dataPagamento = q.value(QStringLiteral("DATA_PAGAMENTO")).toDateTime();
    c.valorOriginal = valor("VALOR_ORIGINAL");
    c.valorPago = valor("VALOR_PAGO");
    c.valorAtual = valor("VALOR_ATUAL");
    c.valorJuros = valor("VALOR_JUROS");
    c.valorDesconto = valor("VALOR_DESCONTO");
    c.situacao = q.value(QStringLiteral("SITUACAO")).toInt();
    return c;
}

// Every fragment starts with AND so it follows the where clause, and Todas adds nothing.
QString ContasServidor::condicao(Filtro f)
{
    switch (f) {
    case Filtro::Abertas: return QStringLiteral(" AND SITUACAO = 1 ");
    // An account falls due today or earlier and is still open (situation 1) counts as overdue.
    case Filtro::Vencidas: return QStringLiteral(" AND SITUACAO = 1 AND DATA_VENCIMENTO <= ? ");
    case Filtro::Recebidas: return QStringLiteral(" AND SITUACAO = 2 ");
    case Filtro::Todas: break;
    }
    return {};
}

Resultado<ConfiguracaoReceber> ContasServidor::configuracao()
{
    QSqlQuery q(db_.handle());
    QString erro;
    // Only the first row is read; with no row, the default configuration comes back as a success.
    if (!abrir(q, QStringLiteral("select * from c000001"), {}, &erro))
        return Resultado<ConfiguracaoReceber>::falha(erro);
    ConfiguracaoReceber c;
    if (q.next()) {
        c.carencia = q.value(QStringLiteral("CONTASRECEBER_CARENCIA")).toInt();
        c.jurosDinheiro = q.value(QStringLiteral("CONTASRECEBER_JUROS_DINHEIRO")).toInt() == 1;
        // The same field holds a fixed amount when jurosDinheiro is set, and a rate otherwise.
        c.valorJuros = data::decimalDe(q.value(c.jurosDinheiro ? QStringLiteral("CONTASRECEBER_VALORJUROS")
                                                               : QStringLiteral("CONTASRECEBER_TAXAJUROS")));
        c.multa = data::decimalDe(q.value(QStringLiteral("CONTASRECEBER_MULTA")));
        c.descontoPermitir = q.value(QStringLiteral("CONTASRECEBER_DESCONTO_PERMITIR")).toInt() == 1;
        c.descontoPercent = data::decimalDe(q.value(QStringLiteral("CONTASRECEBER_DESCONTO_PERCENT")));
        c.planoRecebto = q.value(QStringLiteral("PLANO_RECEBTO_CREDIARIO")).toString().trimmed();
    }
    return Resultado<ConfiguracaoReceber>::ok(c);
}

Resultado<std::vector<ClienteReceber>> ContasServidor::clientes(const QString& texto)
{
    const QString t = texto.trimmed();
    // "75" becomes "000075" and is tried as an exact code first; a blank text or "0" becomes
    // "000000" and goes straight to the name search. Longer text is not cut.
    const QString codigo = t.rightJustified(6, QLatin1Char('0'));
    if (codigo != QLatin1String("000000")) {
        auto r = lista<ClienteReceber>(db_, QStringLiteral("select * from c000007 where codigo = ? order by nome"),
                                       {codigo}, clienteDe);
        // An error or any match ends the search; no match by code falls through to the name search
        // with the trimmed text.
        if (!r || !r->empty())
            return r;
    }
    // The text is upper-cased and wrapped in % to match anywhere in the name, which is also
    // upper-cased and compared with the PT_BR collation.
    return lista<ClienteReceber>(db_,
                                 QStringLiteral("select * from c000007 where CAST(UPPER(NOME) AS VARCHAR(80) CHARACTER "
                                                "SET ISO8859_1) COLLATE PT_BR like ? order by nome"),
                                 {QLatin1Char('%') + t.toUpper() + QLatin1Char('%')}, clienteDe);
}

Resultado<ClienteReceber> ContasServidor::cliente(const QString& codigo)
{
    // Unlike clientes, a code that matches nothing is an error here.
    auto r = lista<ClienteReceber>(db_, QStringLiteral("select * from c000007 where codigo = ?"), {codigo}, clienteDe);
    if (!r)
        return Resultado<ClienteReceber>::falha(r.erro);
    if (r->empty())
        return Resultado<ClienteReceber>::falha(QStringLiteral("Cliente não encontrado!"));
    return Resultado<ClienteReceber>::ok(r->front());
}

Resultado<std::vector<ContaReceber>> ContasServidor::doCliente(const QString& codCliente, Filtro f, const QDate& hoje)
{
    return lista<ContaReceber>(db_, QStringLiteral("select * from c000049 where codcliente = ?") + condicao(f) + Ordem,
                               comData(f, hoje, {codCliente}), contaDe);
}

Resultado<std::vector<ContaReceber>> ContasServidor::porBoleto(const QString& texto, Filtro f, const QDate& hoje)
{
    QString t = texto.trimmed();
    // Text with no ';' or '/' is searched as part of the nossonumero.
    if (!t.contains(QLatin1Char(';')) && !t.contains(QLatin1Char('/')))
        return lista<ContaReceber>(db_, QStringLiteral("select * from c000049 where nossonumero like ?") + condicao(f) + Ordem,
                                   comData(f, hoje, {QLatin1Char('%') + t + QLatin1Char('%')}), contaDe);
    // Text with either separator is an account code, with ';' turned into '/', so "123;2" looks
    // for "123/2".
    t.replace(QLatin1Char(';'), QLatin1Char('/'));
    return lista<ContaReceber>(db_, QStringLiteral("select * from c000049 where codigo = ?") + condicao(f) + Ordem,
                               comData(f, hoje, {t}), contaDe);
}

Resultado<std::vector<ContaReceber>> ContasServidor::abertas(const QString& codCliente, const QStringList& codigos)
{
    // An empty list returns without a query, since "in ()" would not be valid SQL.
    if (codigos.isEmpty())
        return Resultado<std::vector<ContaReceber>>::ok({});
    // Adds one placeholder per code, bound after the customer in the same order: two codes give
    // "in (?,?)" with {codCliente, a, b}.
    QStringList marcas;
    QVariantList p{codCliente};
    for (const QString& c : codigos) {
        marcas << QStringLiteral("?");
        p << c;
    }
    return lista<ContaReceber>(db_,
                               QStringLiteral("select * from c000049 where codcliente = ? and situacao = 1 and codigo in (")
                                   + marcas.join(QLatin1Char(',')) + QStringLiteral(") order by data_vencimento, codigo"),
                               p, contaDe);
}

Resultado<bool> ContasServidor::desbloquearSemAbertas(const QString& codCliente)
{
    // Whatever the list's filter, the customer is unblocked only when nothing of his is open.
    QSqlQuery q(db_.handle());
    QString erro;
    // The customer is bound twice, once per placeholder; only a customer in situation 3 with no
    // open account becomes 1.
    if (!data::executar(q,
                        QStringLiteral("update c000007 set situacao = 1 where codigo = ? and situacao = 3 and not exists "
                                       "(select 1 from c000049 where codcliente = ? and situacao = 1)"),
                        {codCliente, codCliente}, &erro))
        return Resultado<bool>::falha(erro);
    // The result is true only when the customer's row was actually changed.
    return Resultado<bool>::ok(q.numRowsAffected() > 0);
}

Resultado<Decimal> ContasServidor::credito(const QString& codCliente)
{
    QSqlQuery q(db_.handle());
    QString erro;
    // Credits are open accounts with a negative current value, summed and negated: -20 and -5 give
    // 25; coalesce gives 0 when there are none.
    if (!data::executar(q,
                        QStringLiteral("select coalesce(sum(-valor_atual), 0) from c000049 where codcliente = ? and "
                                       "situacao = 1 and valor_atual < 0"),
                        {codCliente}, &erro))
        return Resultado<Decimal>::falha(erro);
    return Resultado<Decimal>::ok(q.next() ? data::decimalDe(q.value(0)) : Decimal());
}

Resultado<std::vector<RecebimentoAnterior>> ContasServidor::recebimentos(const QString& codigoConta,
                                                                        const QString& codCliente)
{
    // Only the first 9 characters of the account code are compared.
    return lista<RecebimentoAnterior>(
        db_, QStringLiteral("select * from c000050 where CODCONTA = ? and codcliente = ? order by data, codigo"),
        {codigoConta.left(9), codCliente}, [](const QSqlQuery& q) {
            auto v = [&](const char* n) { return data::decimalDe(q.value(QString::fromLatin1(n))); };
            RecebimentoAnterior r;
            r.codigo = q.value(QStringLiteral("CODIGO")).toString();
            r.data = q.value(QStringLiteral("DATA")).toDate();
            r.pago = v("VALOR_PAGO");
            r.parcela = v("VALOR_PARCELA");
            r.juros = v("VALOR_JUROS");
            r.desconto = v("VALOR_DESCONTO");
            r.troco = v("TROCO");
            r.credito = v("CREDITO");
            // The order of the columns here is the order of the entries in meios.
            r.meios = {v("DINHEIRO"), v("CHEQUEAV"), v("CHEQUEAP"), v("CARTAOCRED"),
                       v("CARTAODEB"), v("BOLETO"),   v("PIX"),      v("VALE")};
            r.caixaBanco = q.value(QStringLiteral("CAIXA_BANCO")).toInt();
            return r;
        });
}

Resultado<std::vector<ProdutoDaVenda>> ContasServidor::produtos(const QString& codVenda, const QString& codCliente)
{
    // A code with a lower-case "s" names the sale by its first characters.
    const bool curto = codVenda.contains(QLatin1Char('s'));
    // For a short code, the note is looked up by its first 9 characters and the service order by
    // its first 6.
    const QString nota = curto ? codVenda.left(9) : codVenda;
    const QString os = curto ? codVenda.left(6) : codVenda;
    auto itens = lista<ProdutoDaVenda>(
        db_,
        QStringLiteral("select mov.*, pro.produto from c000032 mov, c000025 pro where mov.codproduto = pro.codigo "
                       "and codnota = ? and ((movimento = 'IMPLANTAÇÃO DE SALDO') or (movimento = 'VENDA') or "
                       "(movimento = 'DEVOLUÇÃO DE VENDA') or (movimento = 'VENDA EM OS')) and codcliente = ? order by codigo"),
        {nota, codCliente}, [](const QSqlQuery& q) {
            return ProdutoDaVenda{q.value(QStringLiteral("PRODUTO")).toString().trimmed(),
                                  data::decimalDe(q.value(QStringLiteral("QTDE"))),
                                  data::decimalDe(q.value(QStringLiteral("UNITARIO"))),
                                  data::decimalDe(q.value(QStringLiteral("TOTAL")))};
        });
    if (!itens)
        return itens;
    // Each service becomes one line with quantity 1 and VALOR as both unit and total; a failure in
    // either query returns that failure.
    auto servicos = lista<ProdutoDaVenda>(
        db_, QStringLiteral("select * from c000053 where codos = ? and codcliente = ?"), {os, codCliente},
        [](const QSqlQuery& q) {
            const Decimal valor = data::decimalDe(q.value(QStringLiteral("VALOR")));
            return ProdutoDaVenda{q.value(QStringLiteral("SERVICO")).toString().trimmed(), Decimal::fromInt(1), valor, valor};
        });
    if (!servicos)
        return servicos;
    // Services come after the products, each group in its own query's order.
    itens->insert(itens->end(), servicos->begin(), servicos->end());
    return itens;
}

Resultado<bool> ContasServidor::alterarNossoNumero(const QString& codigo, const QString& nossoNumero)
{
    QSqlQuery q(db_.handle());
    QString erro;
    // The update succeeds even when no account has the code.
    if (!data::executar(q, QStringLiteral("update c000049 set nossonumero = ? where codigo = ?"), {nossoNumero, codigo},
                        &erro))
        return Resultado<bool>::falha(erro);
    return Resultado<bool>::ok(true);
}

Resultado<std::vector<ContaCorrente>> ContasServidor::contasCorrentes(const QString& conta)
{
    auto de = [](const QSqlQuery& q) {
        return ContaCorrente{q.value(QStringLiteral("CODIGO")).toString().trimmed(),
                             q.value(QStringLiteral("CONTA")).toString().trimmed(),
                             q.value(QStringLiteral("BANCO")).toString().trimmed(),
                             q.value(QStringLiteral("AGENCIA")).toString().trimmed()};
    };
    // A blank account lists every bank account.
    if (conta.trimmed().isEmpty())
        return lista<ContaCorrente>(db_, QStringLiteral("SELECT * FROM C000041 ORDER BY CONTA"), {}, de);
    return lista<ContaCorrente>(db_, QStringLiteral("SELECT * FROM C000041 where conta = ? ORDER BY CONTA"),
                                {conta.trimmed()}, de);
}

Resultado<ContasServidor::Caixa> ContasServidor::caixa(const QString& codCaixa)
{
    QSqlQuery q(db_.handle());
    QString erro;
    if (!abrir(q, QStringLiteral("select situacao, data from c000045 where codigo = ?"), {codCaixa}, &erro))
        return Resultado<Caixa>::falha(erro);
    Caixa c;
    // When no register has the code, the default Caixa comes back as a success.
    if (q.next())
        c = {q.value(0).toInt(), q.value(1).toDate()};
    return Resultado<Caixa>::ok(c);
}

} // namespace valdoria::receivables
