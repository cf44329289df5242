// A payment written on the real back-office server: two checkouts paying the same receivable (in
// turn, and as two processes running freely), a fault between the writes, a closed register, the
// remainder row and the bank.
#include "data/consulta.h"
#include "data/database.h"
#include "receivables/contas.h"
#include "platform/prompts.h"
#include "receivables/gravacao.h"
#include "receivables/recebimento.h"
#include "receivables/regras.h"
#include "receivables/telas.h"
#include "support/testdb.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace valdoria::receivables {
namespace {

// Drives the receivables payment code against a live Firebird test server and checks the rows it
// leaves behind. The Servidor fixture opens one connection, clears and seeds a test customer and
// an open register under fixed codes. Each test adds receivables with conta(), then pays through
// pagar(), through the Gravar fixture's dialog-level gravar(), or through the list screen that
// Lista opens. The results are read back with linhaConta(), contar() and raw sql() queries. The
// race test relaunches this same binary twice as Corrida.Lado children, which share the database
// and report back through standard output.
const QString Cliente = QStringLiteral("000990");
// Register code: the fixture inserts it as open for today, and every c000044 row the tests count
// is keyed by it.
const QString Caixa = QStringLiteral("000990");
// Taken once at start, so due dates, payment dates and the interest computed by calcular all share
// one day.
const QDate Hoje = QDate::currentDate();

// Builds a Decimal from a literal such as "100.01"; the tests pass only well-formed amounts.
Decimal D(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

using testing::sql;

QString abrir(data::Database& d)
{
    // Returns the error text, so an empty string means the connection opened; every caller asserts
    // on "".
    const auto s = testing::testServer();
    return d.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password});
}

// Reads the customer's open receivables, plans `dinheiro` in cash over all of them and writes it.
ResultadoGravacao pagar(data::Database& db, const char* dinheiro, Respostas respostas = {}, bool banco = false)
{
    // Each call reads configuration and receivables afresh, so back-to-back calls see what the
    // earlier one wrote.
    ContasServidor contas(db);
    const auto cfg = contas.configuracao();
    const auto lidas = contas.doCliente(Cliente, Filtro::Abertas, Hoje);
    // Either read failing ends the payment before anything is planned, reported as Outra with both
    // error texts joined.
    if (!cfg || !lidas)
        return {FalhaGravacao::Outra, {}, cfg.erro + lidas.erro};
    std::vector<LinhaConta> linhas;
    // Every open receivable goes in, priced by calcular for today, with false as the third field.
    for (const ContaReceber& c : *lidas)
        linhas.push_back({c, calcular(c, *cfg, Hoje), false});
    const TotaisSelecao t = liquidar(linhas);
    // Starts from the selection's current total, interest and remainder, and then types only the
    // cash amount.
    ValoresPagamento v = ValoresPagamento::abrir(t.atual, t.juros, t.restante);
    v.meios[Dinheiro] = D(dinheiro);
    v.banco = banco;
    const PlanoPagamento plano = planejar(linhas, v, respostas, QStringLiteral("CLIENTE DE TESTE"));
    DadosGravacao d{Cliente, QStringLiteral("CLIENTE DE TESTE"), Caixa, Hoje, Hoje, cfg->planoRecebto, banco};
    // The bank history carries the customer's name, which is what limpar's delete on c000042
    // matches to remove the row.
    if (banco) {
        d.codContaCorrente = QStringLiteral("000001");
        d.historicoBanco = QStringLiteral("Recebto. CLIENTE DE TESTE");
    }
    return GravacaoRecebimento(db).gravar(plano, d);
}

class Servidor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a server the test is skipped, not failed; TearDown then finds db closed and
        // touches nothing.
        if (!testing::testServer().available())
            GTEST_SKIP() << "sem servidor Firebird de teste";
        ASSERT_EQ(abrir(db), "");
        // Cleared before seeding as well, so rows left by an interrupted run cannot disturb the
        // counts.
        limpar();
        sql(db, QStringLiteral("insert into c000007 (codigo, nome, situacao) values (?, 'CLIENTE DE TESTE', 1)"), {Cliente});
        // The register row is created open (situacao 1) for CURRENT_DATE; CaixaFechadoNaoGrava
        // flips it to 2.
        sql(db, QStringLiteral("insert into c000045 (codigo, data, situacao) values (?, CURRENT_DATE, 1)"), {Caixa});
    }
    void TearDown() override
    {
        if (db.isOpen())
            limpar();
    }
    void limpar()
    {
        // Deletes only rows tied to the fixed test codes or to the test customer's name in the
        // history.
        sql(db, QStringLiteral("delete from c000049 where codcliente = ?"), {Cliente});
        sql(db, QStringLiteral("delete from c000050 where codcliente = ?"), {Cliente});
        sql(db, QStringLiteral("delete from c000044 where codcaixa = ?"), {Caixa});
        sql(db, QStringLiteral("delete from c000042 where historico containing 'CLIENTE DE TESTE'"));
        sql(db, QStringLiteral("delete from pendente where cod_tabela = ?"), {Cliente});
        sql(db, QStringLiteral("delete from c000045 where codigo = ?"), {Caixa});
        sql(db, QStringLiteral("delete from c000007 where codigo = ?"), {Cliente});
    }
    void conta(const QString& codigo, const char* valor, int diasAtraso = 0)
    {
        // Inserts an open receivable issued 30 days ago and due Hoje minus diasAtraso, so a
        // positive value makes it overdue and a negative one puts the due date in the future. Its
        // document equals its code, original and current value both equal valor, and nothing has
        // been paid.
        sql(db, QStringLiteral("insert into c000049 (codigo, data_emissao, data_vencimento, documento, valor_original, "
                               "valor_pago, valor_atual, codcliente, situacao, codvenda, filtro) values "
                               "(?, CURRENT_DATE - 30, ?, ?, ?, 0, ?, ?, 1, '990001', 0)"),
            {codigo, QDateTime(Hoje.addDays(-diasAtraso), QTime(0, 0)), codigo, QString::fromLatin1(valor),
             QString::fromLatin1(valor), Cliente});
    }
    int contar(const char* tabela, const char* coluna = "codcliente")
    {
        // The table and column are spliced into the text, and the code is bound: Caixa for
        // c000044, Cliente for any other table.
        return sql(db, QStringLiteral("select count(*) from %1 where %2 = ?").arg(QLatin1String(tabela), QLatin1String(coluna)),
                   {tabela == std::string("c000044") ? Caixa : Cliente})
            .toInt();
    }
    QString linhaConta(const QString& codigo)
    {
        // Returns "valor_atual valor_pago situacao" with two decimals, e.g. "40.00 60.00 1", or
        // "sem linha" when the code is absent.
        QSqlQuery q(db.handle());
        q.prepare(QStringLiteral("select valor_atual, valor_pago, situacao from c000049 where codigo = ?"));
        q.addBindValue(codigo);
        if (!q.exec() || !q.next())
            return QStringLiteral("sem linha");
        return data::decimalDe(q.value(0)).toString(2) + QLatin1Char(' ') + data::decimalDe(q.value(1)).toString(2)
               + QLatin1Char(' ') + q.value(2).toString();
    }

    // This is the fixture's own connection; tests needing a second checkout open another Database
    // under a different name.
    data::Database db{QStringLiteral("servidor_a")};
};

TEST_F(Servidor, DoisCaixasEmVezUmSoRecebe)
{
    // One receivable of 100. Both checkouts plan 60 from the same read; A writes first, so B's
    // write must be refused.
    conta(QStringLiteral("990001/01"), "100");
    data::Database b(QStringLiteral("servidor_b"));
    ASSERT_EQ(abrir(b), "");
    // Both checkouts read the receivable before either writes.
    ContasServidor contasA(db), contasB(b);
    const auto cfg = contasA.configuracao();
    ASSERT_TRUE(cfg);
    auto plano = [&](ContasServidor& c) {
        std::vector<LinhaConta> l;
        const auto lidas = c.doCliente(Cliente, Filtro::Abertas, Hoje);
        for (const ContaReceber& k : *lidas)
            l.push_back({k, calcular(k, *cfg, Hoje), true});
        // Fixed totals of 100 with no interest, so both plans are built from identical figures.
        ValoresPagamento v = ValoresPagamento::abrir(D("100"), Decimal(), D("100"));
        v.meios[Dinheiro] = D("60");
        return planejar(l, v, {}, QStringLiteral("CLIENTE DE TESTE"));
    };
    const PlanoPagamento pa = plano(contasA), pb = plano(contasB);
    const DadosGravacao d{Cliente, QStringLiteral("CLIENTE DE TESTE"), Caixa, Hoje, Hoje, cfg->planoRecebto, false};
    EXPECT_TRUE(GravacaoRecebimento(db).gravar(pa, d).ok());
    const ResultadoGravacao rb = GravacaoRecebimento(b).gravar(pb, d);
    // B's plan no longer matches the row A changed, and the failure names the account it tripped
    // on.
    EXPECT_EQ(rb.falha, FalhaGravacao::ContaAlterada);
    EXPECT_EQ(rb.codigoConta, QStringLiteral("990001/01"));
    // Only A's payment landed: 100 - 60 = 40 still owed, 60 paid, situacao 1 because it is still
    // open.
    EXPECT_EQ(linhaConta(QStringLiteral("990001/01")), QStringLiteral("40.00 60.00 1"));
    EXPECT_EQ(contar("c000050"), 1);
    EXPECT_EQ(contar("c000044", "codcaixa"), 1);
    // A single pendente row for the customer, written by A's payment alone.
    EXPECT_EQ(sql(db, QStringLiteral("select count(*) from pendente where tabela = 'C000007' and cod_tabela = ?"), {Cliente}).toInt(), 1);
}

// One side of the race between processes: waits for the start signal, then pays.
TEST(Corrida, Lado)
{
    // Runs only as a child started by DoisProcessosLivresUmSoRecebe, which passes the signal
    // file's path in this variable.
    const QString sinal = qEnvironmentVariable("VALDORIA_CORRIDA");
    if (sinal.isEmpty())
        GTEST_SKIP() << "só como processo da corrida";
    data::Database db(QStringLiteral("lado"));
    ASSERT_EQ(abrir(db), "");
    // Polls every 2 ms until the parent creates the file, so both children start paying at nearly
    // the same instant.
    while (!QFile::exists(sinal))
        QThread::msleep(2);
    const ResultadoGravacao r = pagar(db, "100");
    // The parent reads only this line: RECEBEU for a write, ALTERADA for a lost race, otherwise
    // the error text.
    std::printf("%s\n", r.ok() ? "RECEBEU" : r.falha == FalhaGravacao::ContaAlterada ? "ALTERADA" : qPrintable(r.erro));
}

TEST_F(Servidor, DoisProcessosLivresUmSoRecebe)
{
    const testing::TestFolder pasta;
    // Three rounds, each on its own receivable (990000/01, 990001/01, 990002/01); earlier ones are
    // paid by then and drop out of the open filter.
    for (int rodada = 0; rodada < 3; ++rodada) {
        SCOPED_TRACE(rodada);
        const QString codigo = QStringLiteral("99000%1/01").arg(rodada);
        conta(codigo, "100");
        // A new file name each round, because the previous round's file still exists and would
        // release the new children at once.
        const QString sinal = pasta.file(QStringLiteral("vai%1").arg(rodada));
        std::vector<std::unique_ptr<QProcess>> lados;
        for (int i = 0; i < 2; ++i) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VALDORIA_CORRIDA"), sinal);
            p->setProcessEnvironment(env);
            // Relaunches this executable, filtered down to the Corrida.Lado test.
            p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=Corrida.Lado")});
            ASSERT_TRUE(p->waitForStarted());
            lados.push_back(std::move(p));
        }
        // Gives both children time to open their connections and reach the polling loop before the
        // signal.
        QThread::msleep(300);
        // Creating the empty file is the start signal; the temporary QFile closes it at once.
        QFile(sinal).open(QIODevice::WriteOnly);
        int receberam = 0;
        for (auto& p : lados) {
            ASSERT_TRUE(p->waitForFinished(60000));
            const QString saida = QString::fromUtf8(p->readAllStandardOutput());
            // The bool adds 0 or 1, counting the children that wrote.
            receberam += saida.contains(QStringLiteral("RECEBEU"));
            EXPECT_TRUE(saida.contains(QStringLiteral("RECEBEU")) || saida.contains(QStringLiteral("ALTERADA"))) << saida.toStdString();
        }
        EXPECT_EQ(receberam, 1);
        // The single winner paid the full 100: nothing left, 100 paid, situacao 2.
        EXPECT_EQ(linhaConta(codigo), QStringLiteral("0.00 100.00 2"));
        EXPECT_EQ(sql(db, QStringLiteral("select count(*) from c000050 where codconta = ?"), {codigo.left(9)}).toInt(), 1);
        // Cash-book rows are not cleared between rounds, so after round n there are n + 1 of them.
        EXPECT_EQ(contar("c000044", "codcaixa"), rodada + 1);
    }
}

TEST_F(Servidor, FalhaEntreAsEscritasNaoDeixaNadaPelaMetade)
{
    conta(QStringLiteral("990001/01"), "100");
    // The cash book refuses this customer's rows: the receivable and the receipt were already
    // written in the transaction when the fault comes.
    sql(db, QStringLiteral("create exception E_TESTE_RECEBER 'falha no livro caixa'"));
    // Fires on the cash-book insert, after the receivable and receipt rows of the same
    // transaction.
    sql(db, QStringLiteral("create trigger T_TESTE_RECEBER for c000044 before insert as begin "
                           "if (new.historico containing 'CLIENTE DE TESTE') then exception E_TESTE_RECEBER; end"));
    const ResultadoGravacao r = pagar(db, "60");
    // Dropped straight after the payment, before any expectation runs, so later inserts in this or
    // other tests are not refused.
    sql(db, QStringLiteral("drop trigger T_TESTE_RECEBER"));
    sql(db, QStringLiteral("drop exception E_TESTE_RECEBER"));
    EXPECT_EQ(r.falha, FalhaGravacao::Outra);
    EXPECT_TRUE(r.erro.contains(QStringLiteral("falha no livro caixa"))) << r.erro.toStdString();
    // The receivable is back at its original 100 open, so the earlier writes were rolled back with
    // the failed insert.
    EXPECT_EQ(linhaConta(QStringLiteral("990001/01")), QStringLiteral("100.00 0.00 1"));
    EXPECT_EQ(contar("c000050"), 0);
    EXPECT_EQ(contar("c000044", "codcaixa"), 0);
    EXPECT_EQ(sql(db, QStringLiteral("select count(*) from pendente where cod_tabela = ?"), {Cliente}).toInt(), 0);
}

TEST_F(Servidor, CaixaFechadoNaoGrava)
{
    conta(QStringLiteral("990001/01"), "100");
    // Situacao 2 marks the register closed; the write must then refuse and leave the receivable
    // untouched.
    sql(db, QStringLiteral("update c000045 set situacao = 2 where codigo = ?"), {Caixa});
    EXPECT_EQ(pagar(db, "60").falha, FalhaGravacao::CaixaFechado);
    EXPECT_EQ(linhaConta(QStringLiteral("990001/01")), QStringLiteral("100.00 0.00 1"));
    EXPECT_EQ(contar("c000050"), 0);
}

TEST_F(Servidor, RestanteEBanco)
{
    // Three receivables of 50, 150 in all, paid with 120 in cash.
    for (const char* c : {"990001/01", "990001/02", "990001/03"})
        conta(QString::fromLatin1(c), "50");
    // With these answers to planejar all three close, and the 150 - 120 = 30 left over goes to a
    // new open RESTANTE row.
    ASSERT_TRUE(pagar(db, "120", {false, true}).ok());
    for (const char* c : {"990001/01", "990001/02", "990001/03"})
        EXPECT_EQ(linhaConta(QString::fromLatin1(c)).section(QLatin1Char(' '), 2), QStringLiteral("2")) << c;
    EXPECT_EQ(sql(db, QStringLiteral("select valor_atual from c000049 where codcliente = ? and documento = 'RESTANTE DEBITO' "
                                     "and codvenda = 'RESTAN' and situacao = 1"),
                  {Cliente})
                  .toString()
                  .toDouble(),
              30.0);
    // The rest paid at the bank: the whole total, one bank row, the mark still one row.
    ASSERT_TRUE(pagar(db, "0", {}, true).ok());
    EXPECT_EQ(sql(db, QStringLiteral("select count(*) from c000049 where codcliente = ? and situacao = 1"), {Cliente}).toInt(), 0);
    EXPECT_EQ(sql(db, QStringLiteral("select valor from c000042 where historico containing 'CLIENTE DE TESTE'")).toDouble(), 30.0);
    // The newest receipt row carries caixa_banco 2 for the bank payment.
    EXPECT_EQ(sql(db, QStringLiteral("select caixa_banco from c000050 where codcliente = ? order by codigo desc"), {Cliente}).toInt(), 2);
    EXPECT_EQ(sql(db, QStringLiteral("select count(*) from pendente where cod_tabela = ?"), {Cliente}).toInt(), 1);
}

TEST_F(Servidor, DesbloqueioSoSemContaAberta)
{
    conta(QStringLiteral("990001/01"), "100", -30);   // open, not yet due
    sql(db, QStringLiteral("update c000007 set situacao = 3 where codigo = ?"), {Cliente});
    ContasServidor contas(db);
    // The overdue filter finds nothing, yet the customer still owes: he stays blocked.
    EXPECT_TRUE(contas.doCliente(Cliente, Filtro::Vencidas, Hoje)->empty());
    // An open receivable exists, so the block stays even though none is overdue.
    EXPECT_FALSE(*contas.desbloquearSemAbertas(Cliente));
    EXPECT_EQ(sql(db, QStringLiteral("select situacao from c000007 where codigo = ?"), {Cliente}).toInt(), 3);
    // With every receivable marked paid, unblocking succeeds and the customer returns to situacao
    // 1.
    sql(db, QStringLiteral("update c000049 set situacao = 2 where codcliente = ?"), {Cliente});
    EXPECT_TRUE(*contas.desbloquearSemAbertas(Cliente));
    EXPECT_EQ(sql(db, QStringLiteral("select situacao from c000007 where codigo = ?"), {Cliente}).toInt(), 1);
}

TEST_F(Servidor, BuscasComValoresLigados)
{
    conta(QStringLiteral("990001/01"), "100");
    ContasServidor contas(db);
    // Searching by "990" must return exactly the test customer.
    const auto porCodigo = contas.clientes(QStringLiteral("990"));
    ASSERT_TRUE(porCodigo);
    ASSERT_EQ(porCodigo->size(), 1u);
    EXPECT_EQ(porCodigo->front().codigo, Cliente);
    // The semicolon form of a receivable code still finds 990001/01 under the open filter.
    EXPECT_EQ(contas.porBoleto(QStringLiteral("990001;01"), Filtro::Abertas, Hoje)->size(), 1u);
    // A quote in the text is a value like any other.
    EXPECT_TRUE(contas.clientes(QStringLiteral("x' or '1'='1"))->empty());
}

class Papel final : public ImpressoraRelatorio {
public:
    // Keeps every title and line sent to the printer and reports success, so tests can assert on
    // the receipt text.
    bool imprimir(const QString& titulo, const QStringList& linhas) override
    {
        titulos << titulo;
        texto += linhas;
        return true;
    }
    QStringList titulos, texto;
};

// "Gravar" as the dialog runs it: the checks, the questions, then the writes.
class Gravar : public Servidor {
protected:
    // Reads receivables like pagar(), but prices them with cfg, which defaults to an empty
    // configuration rather than the server's. It then runs the dialog's own gravar, with its
    // checks and prompts.
    Recebimento::Saida gravar(const char* dinheiro, ConfiguracaoReceber cfg = {}, bool pix = false,
                              const char* meioPix = "0")
    {
        ContasServidor contas(db);
        const auto lidas = contas.doCliente(Cliente, Filtro::Abertas, Hoje);
        std::vector<LinhaConta> linhas;
        for (const ContaReceber& c : *lidas)
            linhas.push_back({c, calcular(c, cfg, Hoje), false});
        const TotaisSelecao t = liquidar(linhas);
        // The hook runs after the list is read and before the dialog writes, so another connection
        // can change a row in between.
        if (mudarAntes)
            mudarAntes();
        // Turning PIX on makes an unpaid PIX amount a reason to refuse; see
        // RecusasAntesDeEscrever.
        semCanais.pix = pix;
        ServicosReceber s{db, prompts, papel, [] { return false; }, Caixa, QStringLiteral("LOJA"), true, semCanais, Hoje};
        Recebimento r(s, cfg, *contas.cliente(Cliente), linhas, [](const QDate&, const QString&) { return std::nullopt; });
        ValoresPagamento v = ValoresPagamento::abrir(t.atual, t.juros, t.restante);
        v.meios[Dinheiro] = D(dinheiro);
        v.meios[Pix] = D(meioPix);
        // Both dates are Hoje, and the returned Saida tells how the dialog ended and which field
        // it points to.
        return r.gravar(v, Hoje, Hoje);
    }
    // Receipts plus cash-book rows for the test codes; zero means the attempt wrote nothing.
    int escritas() { return contar("c000050") + contar("c000044", "codcaixa"); }

    ScriptedPrompts prompts;
    Papel papel;
    std::function<void()> mudarAntes;
    // No electronic channel: card and PIX are plain typed means.
    data::Database semLocal{QStringLiteral("sem_local")};
    // Built on a connection that is never opened, with every channel flag off, so card and PIX
    // amounts are simply typed.
    CanaisReceber semCanais{semLocal, {}, false, false, nullptr, false, {}, {}, {}, [] { return QDateTime::currentDateTime(); }};
};

TEST_F(Gravar, RestanteCanceladoNaoEscreveNada)
{
    for (const char* c : {"990001/01", "990001/02", "990001/03"})
        conta(QString::fromLatin1(c), "50");
    // The prompts are consumed in order: the first question is answered yes, the next no.
    prompts.answerYes();   // a new receivable for the rest
    prompts.answerNo();    // ... but not now
    const auto saida = gravar("120");
    // Cancelling sends the operator back to the dialog, and the third receivable stays at 50 open.
    EXPECT_EQ(saida.fim, Recebimento::Fim::Voltar);
    EXPECT_TRUE(prompts.texts().contains(QStringLiteral("Cancelado pelo usuário.")));
    EXPECT_EQ(escritas(), 0);
    EXPECT_EQ(linhaConta(QStringLiteral("990001/03")), QStringLiteral("50.00 0.00 1"));
}

TEST_F(Gravar, TrocoPerguntadoAntesEReciboImpresso)
{
    conta(QStringLiteral("990001/01"), "100");
    prompts.answerNo();    // the difference is change, not credit
    prompts.answerYes();   // print the receipt
    prompts.answerNo();    // no second copy
    EXPECT_EQ(gravar("100.01").fim, Recebimento::Fim::Gravado);
    // 100.01 paid on 100 owed leaves 0,01, announced before the write and stored as troco.
    EXPECT_TRUE(prompts.texts().contains(QStringLiteral("T R O C O \r0,01")));
    EXPECT_EQ(linhaConta(QStringLiteral("990001/01")), QStringLiteral("0.00 100.00 2"));
    EXPECT_EQ(sql(db, QStringLiteral("select troco from c000050 where codcliente = ?"), {Cliente}).toDouble(), 0.01);
    EXPECT_EQ(papel.titulos, QStringList{QStringLiteral("RECIBO")});
    EXPECT_TRUE(papel.texto.contains(QStringLiteral("VALOR RECEBIDO: R$ 100,01")));
    EXPECT_TRUE(papel.texto.contains(QStringLiteral("NENHUMA PARCELA RESTANTES EM ABERTO")));
}

TEST_F(Gravar, ContaMudadaDepoisDeListadaNaoEscreve)
{
    conta(QStringLiteral("990001/01"), "100");
    data::Database outro(QStringLiteral("outro_caixa"));
    ASSERT_EQ(abrir(outro), "");
    // A second connection pays 30 on the row after it was listed, leaving 70.
    mudarAntes = [&] {
        sql(outro, QStringLiteral("update c000049 set valor_atual = 70, valor_pago = 30 where codigo = '990001/01'"));
    };
    // The dialog gives up, names the changed account, and writes nothing.
    EXPECT_EQ(gravar("60").fim, Recebimento::Fim::Abandonado);
    EXPECT_EQ(prompts.lastText(), QStringLiteral("A conta 990001/01 foi alterada em outro caixa"));
    EXPECT_EQ(escritas(), 0);
}

TEST_F(Gravar, RecusasAntesDeEscrever)
{
    conta(QStringLiteral("990001/01"), "100");
    // 10 typed as PIX with PIX enabled and no PIX generated is refused, and focus goes back to the
    // cash field.
    EXPECT_EQ(gravar("0", {}, true, "10").campo, Recebimento::Campo::Dinheiro);
    EXPECT_EQ(prompts.lastText(), QStringLiteral("Não é permitido finalizar sem gerar o PIX "));
    // With PIX disabled again and no amount in any means, the refusal asks for a means of payment.
    EXPECT_EQ(gravar("0").campo, Recebimento::Campo::Dinheiro);
    EXPECT_EQ(prompts.lastText(), QStringLiteral("Favor informar o meio do recebimento!"));
    EXPECT_EQ(escritas(), 0);
}

// The list as the operator drives it: the customer by a short code, the marks, the filter key, a
// receivable's code typed with a semicolon.
TEST_F(Gravar, ListaPelasTeclas)
{
    // 01 is 15 days overdue; 02 falls due in 15 days and is then marked paid; 03 is 40, due in 30
    // days.
    conta(QStringLiteral("990001/01"), "100", 15);
    conta(QStringLiteral("990001/02"), "100", -15);
    sql(db, QStringLiteral("update c000049 set situacao = 2, valor_atual = 0, valor_pago = 50 where codigo = '990001/02'"));
    conta(QStringLiteral("990001/03"), "40", -30);
    ServicosReceber s{db, prompts, papel, [] { return false; }, Caixa, QStringLiteral("LOJA"), true, semCanais, Hoje};
    customers::ClientesServidor clientes(db);
    Tfrmcontasreceber tela(s, clientes);
    ASSERT_TRUE(tela.abriu());
    tela.show();
    tela.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    QTest::keyClicks(tela.ed_nome, QStringLiteral("990"));
    QTest::keyClick(tela.ed_nome, Qt::Key_Return);
    EXPECT_EQ(tela.ed_codigo->text(), Cliente);
    // The open filter shows 01 and 03, not the paid 02.
    ASSERT_EQ(tela.grid->rowCount(), 2);   // open ones
    EXPECT_EQ(tela.grid->item(0, 0)->text(), QStringLiteral("Vencidas"));
    // Matches 100 + 2 % fine + 15 days at 0,33 % = 100 + 2,00 + 4,95 = 106,95.
    EXPECT_EQ(tela.grid->item(0, 11)->text(), QStringLiteral("106,95"));   // demo settings: grace 5, 2 %, 0,33 %

    tela.grid->setCurrentCell(0, 2);
    // Space on the current row marks it, and the selection total follows.
    QTest::keyClick(tela.grid, Qt::Key_Space);
    EXPECT_EQ(tela.totais().quantidade, 1);
    EXPECT_EQ(tela.lb_selecionado->text(), QStringLiteral("Total das Prestações Selecionadas: 106,95"));

    // Each F10 moves the filter on by one entry: first Vencidas, then Recebidas.
    QTest::keyClick(&tela, Qt::Key_F10);   // Vencidas
    EXPECT_EQ(tela.cb_situacao->currentText(), QStringLiteral("Vencidas"));
    EXPECT_EQ(tela.grid->rowCount(), 1);
    QTest::keyClick(&tela, Qt::Key_F10);   // Recebidas
    EXPECT_EQ(tela.grid->rowCount(), 1);
    EXPECT_EQ(tela.grid->item(0, 0)->text(), QStringLiteral("Pagas"));

    // Typed with a semicolon; Return rewrites it with a slash before searching.
    tela.ed_boleto->setText(QStringLiteral("990001;03"));
    QTest::keyClick(tela.ed_boleto, Qt::Key_Return);
    EXPECT_EQ(tela.ed_boleto->text(), QStringLiteral("990001/03"));
    // 03 is open while the filter still shows paid ones, so nothing matches.
    EXPECT_EQ(tela.grid->rowCount(), 0);   // open, and the filter says paid
    EXPECT_EQ(prompts.lastText(), QStringLiteral("Boleto não encontrado!"));
    // Index 3 is the all-receivables filter, under which 03 is found.
    tela.cb_situacao->setCurrentIndex(3);
    QTest::keyClick(tela.ed_boleto, Qt::Key_Return);
    ASSERT_EQ(tela.grid->rowCount(), 1);
    EXPECT_EQ(tela.grid->item(0, 2)->text(), QStringLiteral("990001/03"));
}

// The list of the customer `Cliente`, open on the screen and loaded by his code.
class Lista : public Gravar {
protected:
    void SetUp() override
    {
        Gravar::SetUp();
        // GTEST_SKIP in the base SetUp only returns from that function, so the skip is checked
        // here before building anything.
        if (IsSkipped())
            return;
        // Built only after the connection is open and the rows are seeded, and kept for the whole
        // test.
        s = std::make_unique<ServicosReceber>(ServicosReceber{db, prompts, papel, [] { return false; }, Caixa,
                                                              QStringLiteral("LOJA"), true, semCanais, Hoje});
        clientes = std::make_unique<customers::ClientesServidor>(db);
    }
    std::unique_ptr<Tfrmcontasreceber> abrirTela()
    {
        auto tela = std::make_unique<Tfrmcontasreceber>(*s, *clientes);
        // EXPECT, not ASSERT, because a gtest ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(tela->abriu());
        tela->show();
        tela->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(tela.get()));
        QTest::keyClicks(tela->ed_nome, QStringLiteral("990"));
        QTest::keyClick(tela->ed_nome, Qt::Key_Return);
        return tela;
    }
    // The payment dialog, once it is up: `dinheiro` in cash, then "Gravar".
    static void pagarNoDialogo(QObject* contexto, const QString& dinheiro)
    {
        // Queued with a zero delay, so it runs from the event loop of the modal dialog that the
        // caller's next key opens.
        QTimer::singleShot(0, contexto, [dinheiro] {
            auto* pgto = qobject_cast<Tfrmcontasreceber_pgto*>(QApplication::activeModalWidget());
            if (!pgto) {
                ADD_FAILURE() << "o diálogo de recebimento não abriu";
                // Closes whatever modal widget is up, so a wrong dialog cannot block the test
                // forever.
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
                return;
            }
            pgto->ed_meios[Dinheiro]->setText(dinheiro);
            pgto->gravar();
        });
    }

    std::unique_ptr<ServicosReceber> s;
    std::unique_ptr<customers::ClientesServidor> clientes;
};

// Money above what is owed, kept as credit: after "Receber" the list shows what the customer now
// holds, read from the server; "Recibo" then prints that payment again from its receipt row.
TEST_F(Lista, CreditoDepoisDeReceberEReciboDeNovo)
{
    conta(QStringLiteral("990001/01"), "100");
    // The screen opens on the test customer with its one open receivable, and no credit is shown
    // yet.
    auto tela = abrirTela();
    ASSERT_EQ(tela->grid->rowCount(), 1);
    EXPECT_TRUE(tela->lb_credito->isHidden());

    // F6 reprints a receipt; with no payment recorded there is only a message and nothing printed.
    QTest::keyClick(tela.get(), Qt::Key_F6);   // nothing paid yet
    EXPECT_EQ(prompts.lastText(), QStringLiteral("Esta conta não possue nenhum recebimento!"));
    EXPECT_TRUE(papel.titulos.isEmpty());

    prompts.answerYes();   // the 20,00 over stays as the customer's credit
    prompts.answerNo();    // no receipt now
    // Must be queued before F2, because the key click runs the dialog and returns only when it
    // closes.
    pagarNoDialogo(tela.get(), QStringLiteral("120,00"));
    QTest::keyClick(tela.get(), Qt::Key_F2);
    // 120 paid on 100 with the excess kept as credit: -20 current, 120 paid, still situacao 1.
    EXPECT_EQ(linhaConta(QStringLiteral("990001/01")), QStringLiteral("-20.00 120.00 1"));
    EXPECT_FALSE(tela->lb_credito->isHidden());
    EXPECT_EQ(tela->lb_credito->text(), QStringLiteral("Crédito do Cliente: 20,00"));
    EXPECT_TRUE(papel.titulos.isEmpty());

    tela->activateWindow();   // back from the dialog
    ASSERT_TRUE(QTest::qWaitForWindowActive(tela.get()));
    prompts.answerYes();   // the second copy too
    // The answer queued above says yes to the second copy, so two titles are printed.
    QTest::keyClick(tela.get(), Qt::Key_F6);
    EXPECT_EQ(papel.titulos, (QStringList{QStringLiteral("RECIBO"), QStringLiteral("SEGUNDA VIA DO RECIBO")}));
    for (const char* linha : {"VALOR RECEBIDO: R$ 120,00", "                   TOTAL:    100,00",
                              "               PAGAMENTO:    120,00", "                RESTANTE:    -20,00",
                              "*** 2 VIA RECIBO DE PAGAMENTO ***", "NENHUMA PARCELA RESTANTES EM ABERTO"})
        EXPECT_TRUE(papel.texto.contains(QString::fromUtf8(linha))) << linha;
    EXPECT_EQ(linhaConta(QStringLiteral("990001/01")), QStringLiteral("-20.00 120.00 1"));   // printing writes nothing
}

// Three receivables paid together with 120,00: the receipt again for the marked ones, each at its
// value before the payment, the paid ones found under another filter.
TEST_F(Lista, ReciboDasMarcadas)
{
    for (const char* c : {"990001/01", "990001/02", "990001/03"})
        conta(QString::fromLatin1(c), "50");
    // Pays 120 over three receivables of 50; the third keeps 30 open and no RESTANTE row is made.
    ASSERT_EQ(pagar(db, "120").falha, FalhaGravacao::Nenhuma);
    auto tela = abrirTela();
    tela->cb_situacao->setCurrentIndex(3);   // Todas
    // Under the all filter the two paid receivables and the open one make three rows.
    ASSERT_EQ(tela->grid->rowCount(), 3);
    // Marks all three, so the reprint covers the whole payment.
    for (int linha = 0; linha < 3; ++linha) {
        tela->grid->setCurrentCell(linha, 2);
        QTest::keyClick(tela->grid, Qt::Key_Space);
    }
    prompts.answerNo();   // no second copy
    QTest::keyClick(tela.get(), Qt::Key_F6);
    ASSERT_EQ(papel.titulos, QStringList{QStringLiteral("RECIBO")});
    for (const char* linha : {"VALOR RECEBIDO: R$ 120,00", "                   TOTAL:    150,00",
                              "                RESTANTE:     30,00", " TOTAL RESTANTE EM ABERTO:     30,00"})
        EXPECT_TRUE(papel.texto.contains(QString::fromUtf8(linha))) << linha;
    // Each receivable is printed at its value of 50 before the payment.
    EXPECT_EQ(papel.texto.filter(QStringLiteral("|          |     50,00")).size(), 3);   // the three, as they were

    // Only the paid ones marked: only their part.
    papel.titulos.clear();
    papel.texto.clear();
    // Space again on the third row unmarks it, leaving the two paid ones: 50 + 50 = 100.
    tela->grid->setCurrentCell(2, 2);
    QTest::keyClick(tela->grid, Qt::Key_Space);
    prompts.answerNo();
    QTest::keyClick(tela.get(), Qt::Key_F6);
    EXPECT_TRUE(papel.texto.contains(QStringLiteral("VALOR RECEBIDO: R$ 100,00")));
    EXPECT_TRUE(papel.texto.contains(QStringLiteral("                   TOTAL:    100,00")));
}

} // namespace
} // namespace valdoria::receivables
