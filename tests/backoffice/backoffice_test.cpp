// Claims, the queue of server closes and the pre-sale rules on the real back-office server: races
// between two connections, a server out of reach between the local recording and the close, and
// the cancellations that must leave a claimed or concluded pre-sale alone.
#include "../counter/ambiente.h"

#include "backoffice/identidadecaixa.h"
#include "backoffice/origemvenda.h"
#include "backoffice/pendencias.h"
#include "backoffice/reservas.h"
#include "cash/caixa.h"
#include "data/consulta.h"
#include "data/database.h"
#include "platform/prompts.h"
#include "counter/cancelamento.h"
#include "presales/conciliacao.h"
#include "presales/importacao.h"
#include "presales/prevendas.h"
#include "presales/tfrmpre_venda.h"
#include "presales/tfrmprevenda_conciliar.h"
#include "support/testdb.h"

#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <future>
#include <thread>
#include <gtest/gtest.h>

namespace valdoria::backoffice {
namespace {

using testing::sql;

// This is the table that preVenda() inserts into. It is passed as TABELA to every claim, and it
// prefixes the keys of queued closes ("C000074/" + code).
const QString Tab = QStringLiteral("C000074");

class Servidor : public ::testing::Test {
protected:
    // Skips when no test server is reachable. Otherwise it opens the server connection, removes
    // rows left by an earlier run before anything else, and builds a fresh local database from the
    // LocalDemo template in a temporary folder.
    void SetUp() override
    {
        s = testing::testServer();
        if (!s.available())
            GTEST_SKIP() << "sem servidor Firebird de teste";
        ASSERT_EQ(abrir(db), "");
        limpar();
        ASSERT_EQ(local.open({testing::freshDatabase(testing::Template::LocalDemo, pasta), QStringLiteral("SYSDBA"), {}}), "");
    }
    void TearDown() override
    {
        // When SetUp skipped or failed before opening, there is no connection to clean up.
        if (db.isOpen())
            limpar();
    }
    QString abrir(data::Database& d) { return d.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}); }
    // Every test row uses a code starting with 99000, so only those rows are removed: claims
    // first, then items (matched by NUMERONOTA), then headers.
    void limpar()
    {
        sql(db, QStringLiteral("delete from PDV_RESERVA where CODIGO starting with '99000'"));
        sql(db, QStringLiteral("delete from C000075 where NUMERONOTA starting with '99000'"));
        sql(db, QStringLiteral("delete from C000074 where CODIGO starting with '99000'"));
    }
    void preVenda(const QString& codigo, int situacao)
    {
        // The header is dated five days back with a total of 10. Going by the case names,
        // situation 1 is open, 2 concluded and 3 cancelled.
        sql(db, QStringLiteral("insert into C000074 (CODIGO, DATA, CODCLIENTE, CODVENDEDOR, TOTAL, SITUACAO, TIPO) "
                               "values (?, CURRENT_DATE - 5, '000001', '000001', 10, ?, 0)"),
            {codigo, situacao});
    }
    int situacao(const QString& codigo)
    {
        return sql(db, QStringLiteral("select SITUACAO from C000074 where CODIGO = ?"), {codigo}).toInt();
    }
    // Returns the trimmed checkout id holding the claim, and an empty text when no claim row
    // exists, which is what the tests compare against.
    QString dono(const QString& codigo)
    {
        return sql(db, QStringLiteral("select CAIXA from PDV_RESERVA where TABELA = 'C000074' and CODIGO = ?"), {codigo})
            .toString()
            .trimmed();
    }

    testing::TestServer s;
    testing::TestFolder pasta;
    // Each Database gets its own connection name, so the servidor_b and thread connections opened
    // in the tests are separate server sessions that can race with this one.
    data::Database db{QStringLiteral("servidor_a")};
    data::Database local{QStringLiteral("local")};
};

TEST(IdentidadeCaixa, Casos)
{
    struct Caso {
        const char* texto;
        const char* esperado;   // nullptr: refused
    };
    // An empty text defaults to 001, digits are padded to three and surrounding spaces trimmed.
    // Zero, values above 999, signs, letters and quotes are refused.
    const Caso casos[] = {{"", "001"}, {"1", "001"}, {"07", "007"}, {" 012 ", "012"}, {"999", "999"},
                          {"0", nullptr}, {"1000", nullptr}, {"-1", nullptr}, {"1a", nullptr}, {"00'1", nullptr}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        const auto r = identidadeCaixa(QString::fromLatin1(c.texto));
        if (c.esperado) {
            ASSERT_TRUE(r) << r.erro.toStdString();
            EXPECT_EQ(*r, QString::fromLatin1(c.esperado));
        } else {
            EXPECT_FALSE(r);
        }
    }
}

TEST(ValorUnitario, DescontoDaLinhaVoltaInteiroNaQuantidade)
{
    struct Caso {
        const char *linha, *qtde, *unitario;
    };
    // The coupon multiplies the unit amount by the quantity: the line's amount must come back.
    const Caso casos[] = {{"5.00", "2", "2.5"}, {"1.00", "3", "0.333333"}, {"0.10", "0.333", "0.300300"},
                          {"0", "4", "0"}, {"3.00", "0", "0"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linha);
        const Decimal linha = *Decimal::parse(QString::fromLatin1(c.linha));
        const Decimal qtde = *Decimal::parse(QString::fromLatin1(c.qtde));
        const Decimal u = presales::valorUnitarioDaLinha(linha, qtde);
        EXPECT_EQ(u, *Decimal::parse(QString::fromLatin1(c.unitario)));
        // The cash and presales versions must agree on every case.
        EXPECT_EQ(cash::valorUnitarioDaLinha(linha, qtde), u);
        if (qtde > Decimal()) {
            // The round trip is checked only for positive quantities, because 0 × anything cannot
            // give back 3.00.
            EXPECT_EQ((u * qtde).roundHalfUp(2), linha.roundHalfUp(2));
        }
    }
}

TEST_F(Servidor, DoisCaixasReservamAMesmaPreVendaUmSoGanha)
{
    preVenda(QStringLiteral("9900000001"), 1);
    data::Database b{QStringLiteral("servidor_b")};
    ASSERT_EQ(abrir(b), "");
    // Two checkouts, each on its own server connection.
    Reservas caixa1(db, QStringLiteral("001")), caixa2(b, QStringLiteral("002"));

    const auto r1 = caixa1.reservar(Tab, QStringLiteral("9900000001"));
    const auto r2 = caixa2.reservar(Tab, QStringLiteral("9900000001"));
    EXPECT_TRUE(r1.ok());
    // The loser is told which checkout holds the claim.
    EXPECT_EQ(r2.tipo, Reservas::Resultado::Tipo::EmAtendimento);
    EXPECT_EQ(r2.erro, QStringLiteral("em atendimento no caixa 001"));
    EXPECT_TRUE(caixa1.reservar(Tab, QStringLiteral("9900000001")).ok()) << "reserving again what it holds";

    // Only the holder releases with an ordinary release; the supervisor's release takes any.
    EXPECT_TRUE(caixa2.liberar(Tab, QStringLiteral("9900000001")));
    // caixa2's ordinary release returned true but left the claim with 001.
    EXPECT_EQ(dono(QStringLiteral("9900000001")), "001");
    // liberarQualquer removes the claim whoever holds it, after which caixa2 can take it.
    EXPECT_TRUE(caixa2.liberarQualquer(Tab, QStringLiteral("9900000001")));
    EXPECT_TRUE(caixa2.reservar(Tab, QStringLiteral("9900000001")).ok());
    EXPECT_EQ(dono(QStringLiteral("9900000001")), "002");
}

TEST_F(Servidor, ReservaAindaNaoGravadaFazOOutroEsperarPeloDesfecho)
{
    // The first checkout's claim is inside a transaction not yet ended; the second one waits for
    // it: a commit refuses the second, a rollback lets it win.
    for (const bool confirma : {true, false}) {
        SCOPED_TRACE(confirma ? "commit" : "rollback");
        limpar();
        preVenda(QStringLiteral("9900000002"), 1);
        // The claim row is inserted inside a transaction on db that stays open until the commit or
        // rollback below.
        data::Transaction t(db);
        ASSERT_TRUE(t.active());
        sql(db, QStringLiteral("insert into PDV_RESERVA (TABELA, CODIGO, CAIXA) values ('C000074', '9900000002', '001')"));

        // The second checkout runs on another thread with its own connection, because a Qt
        // database connection belongs to the thread that created it.
        auto outro = std::async(std::launch::async, [this] {
            data::Database b{QStringLiteral("servidor_thread")};
            // A connection failure returns an empty Resultado, which then fails the expectations
            // below.
            if (!abrir(b).isEmpty())
                return Reservas::Resultado{};
            return Reservas(b, QStringLiteral("002")).reservar(Tab, QStringLiteral("9900000002"));
        });
        // Still running after 500 ms means the second claim is blocked on the first one's
        // uncommitted row.
        EXPECT_EQ(outro.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
            << "the second checkout did not wait for the first one's claim";
        // commit()'s result is cast to void so that both branches of ?: have the same type.
        confirma ? (void)t.commit() : t.rollback();
        const auto r = outro.get();
        if (confirma) {
            EXPECT_EQ(r.tipo, Reservas::Resultado::Tipo::EmAtendimento) << r.erro.toStdString();
            EXPECT_EQ(r.caixa, "001");
        } else {
            EXPECT_TRUE(r.ok()) << r.erro.toStdString();
            EXPECT_EQ(dono(QStringLiteral("9900000002")), "002");
        }
    }
}

TEST_F(Servidor, FilaConcluiAPreVendaUmaVezMesmoComServidorForaDoAr)
{
    struct Caso {
        const char* nome;
        // This is the situation set on the server before the queue is applied.
        int situacaoNoServidor;   // when the queue is applied
        bool feita;               // the local row leaves
        int situacaoFinal;
    };
    const Caso casos[] = {
        {"aberta: concluída", 1, true, 2},
        {"já concluída por uma rodada anterior: feita, sem mudar nada", 2, true, 2},
        {"cancelada por outro meio: fica na fila com o motivo", 3, false, 3},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        limpar();
        sql(local, QStringLiteral("delete from PENDENCIA_SERVIDOR"));
        const QString codigo = QStringLiteral("9900000003");
        preVenda(codigo, c.situacaoNoServidor);
        // The pre-sale is claimed by 001 first, so the checks can see the claim released when the
        // close is done and kept when it is not.
        Reservas(db, QStringLiteral("001")).reservar(Tab, codigo);

        // The sale's recording: the close goes into the local transaction.
        {
            data::Transaction t(local);
            // Registering inside the local transaction ties the queued close to the sale's local
            // commit.
            ASSERT_EQ(Pendencias::registrar(local, Pendencias::ConcluirPreVenda, codigo, QStringLiteral("CUPOM1")), "");
            ASSERT_TRUE(t.commit());
        }
        // The server is out of reach: nothing is reported done, the row stays.
        data::Database fora{QStringLiteral("servidor_fora")};
        // fora is never opened, so aplicar cannot reach the server: one row stays pending with an
        // error text, its TENTATIVAS goes to 1, and the server's situation is untouched.
        const auto semServidor = Pendencias(local, fora, QStringLiteral("001")).aplicar();
        EXPECT_EQ(semServidor.pendentes, 1);
        EXPECT_FALSE(semServidor.erro.isEmpty());
        EXPECT_EQ(sql(local, QStringLiteral("select TENTATIVAS from PENDENCIA_SERVIDOR")).toInt(), 1);
        EXPECT_EQ(situacao(codigo), c.situacaoNoServidor);
        // At start-up the claim of a close still queued stays.
        EXPECT_EQ(Pendencias(local, fora, QStringLiteral("001")).documentosPendentes(),
                  QStringList{QStringLiteral("C000074/") + codigo});

        // Back online (the next start, the timer): applied once; a second round finds nothing.
        Pendencias fila(local, db, QStringLiteral("001"));
        // In case 2 the server is already at 2, so the close counts as done and the row leaves
        // without a change. In case 3 (cancelled) it stays queued and the claim stays with 001.
        const auto r = fila.aplicar();
        EXPECT_EQ(r.concluidas, c.feita ? 1 : 0);
        EXPECT_EQ(r.pendentes, c.feita ? 0 : 1);
        EXPECT_EQ(situacao(codigo), c.situacaoFinal);
        EXPECT_EQ(sql(local, QStringLiteral("select count(*) from PENDENCIA_SERVIDOR")).toInt(), c.feita ? 0 : 1);
        EXPECT_EQ(dono(codigo), c.feita ? "" : "001");
        // The second round finds nothing to conclude and leaves the situation as it was.
        const auto outra = fila.aplicar();
        EXPECT_EQ(outra.concluidas, 0);
        EXPECT_EQ(situacao(codigo), c.situacaoFinal);
    }
    sql(local, QStringLiteral("delete from PENDENCIA_SERVIDOR"));
}

TEST_F(Servidor, NaPartidaSoAsReservasSemCupomNemFilaSaoLiberadas)
{
    // 9900000004 has no coupon origin and no queued close, so it is the claim that the start-up
    // tidy releases.
    preVenda(QStringLiteral("9900000004"), 1);   // claimed, crashed before the coupon
    preVenda(QStringLiteral("9900000005"), 1);   // claimed, coupon still open locally
    preVenda(QStringLiteral("9900000006"), 1);   // another checkout's
    Reservas meu(db, QStringLiteral("001"));
    data::Database b{QStringLiteral("servidor_b")};
    ASSERT_EQ(abrir(b), "");
    ASSERT_TRUE(meu.reservar(Tab, QStringLiteral("9900000004")).ok());
    ASSERT_TRUE(meu.reservar(Tab, QStringLiteral("9900000005")).ok());
    ASSERT_TRUE(Reservas(b, QStringLiteral("002")).reservar(Tab, QStringLiteral("9900000006")).ok());
    OrigemVenda o;
    o.tipo = OrigemVenda::PreVenda;
    o.chave = QStringLiteral("9900000005");
    o.desconto = Decimal::fromInt(5);
    // The origin links the open local coupon 000123N to 9900000005, and this keeps that claim at
    // start-up.
    ASSERT_EQ(gravarOrigem(local, QStringLiteral("000123N"), o), "");

    // It returns how many claims were released, at least 9900000004. The other checkout's claim is
    // not touched.
    EXPECT_GE(Pendencias(local, db, QStringLiteral("001")).arrumarNaPartida(), 1);
    EXPECT_EQ(dono(QStringLiteral("9900000004")), "");
    EXPECT_EQ(dono(QStringLiteral("9900000005")), "001");
    EXPECT_EQ(dono(QStringLiteral("9900000006")), "002");
    // The origin comes back with the open coupon.
    const auto lida = lerOrigem(local, QStringLiteral("000123N"));
    ASSERT_TRUE(lida);
    EXPECT_EQ(lida->chave, "9900000005");
    EXPECT_EQ(lida->desconto, Decimal::fromInt(5));
    // tabela() follows from tipo being PreVenda.
    EXPECT_EQ(lida->tabela(), "C000074");
    EXPECT_EQ(apagarOrigem(local), "");
}

TEST_F(Servidor, CancelarSoPreVendaAbertaENaoReservada)
{
    struct Caso {
        const char* nome;
        int situacao;
        const char* reservadaPor;   // nullptr: nobody
        bool cancela;
        const char* mensagem;
    };
    const Caso casos[] = {
        {"aberta e livre", 1, nullptr, true, ""},
        {"em atendimento em outro caixa", 1, "002", false, "Pré-venda 9900000007 em atendimento no caixa 002!"},
        {"concluída", 2, nullptr, false, "Pré-venda 9900000007 não está mais em aberto!"},
        {"já cancelada", 3, nullptr, false, "Pré-venda 9900000007 não está mais em aberto!"},
    };
    // This checkout is 001, so a claim by 002 belongs to another checkout.
    Reservas reservas(db, QStringLiteral("001"));
    presales::PreVendas preVendas(db, local, reservas);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        limpar();
        preVenda(QStringLiteral("9900000007"), c.situacao);
        if (c.reservadaPor)
            sql(db, QStringLiteral("insert into PDV_RESERVA (TABELA, CODIGO, CAIXA) values ('C000074', '9900000007', ?)"),
                {QString::fromLatin1(c.reservadaPor)});
        const auto r = preVendas.cancelar(QStringLiteral("9900000007"));
        EXPECT_EQ(bool(r), c.cancela);
        EXPECT_EQ(r.erro, QString::fromUtf8(c.mensagem));
        // The situation becomes 3 only when the cancellation succeeds; a refusal leaves it as it
        // was.
        EXPECT_EQ(situacao(QStringLiteral("9900000007")), c.cancela ? 3 : c.situacao);
    }
}

TEST_F(Servidor, PurgaNaoTocaPreVendaEmAtendimentoEMarcaAPurgadaComoCancelada)
{
    preVenda(QStringLiteral("9900000008"), 1);
    preVenda(QStringLiteral("9900000009"), 1);
    // The one item of 9900000009 has quantity 2, unit price 5, total 9 and discount 1.
    sql(db, QStringLiteral("insert into C000075 (CODIGO, NUMERONOTA, CODPRODUTO, QTDE, UNITARIO, TOTAL, DESCONTO, DATA) "
                           "values ('9900000091', '9900000009', (select first 1 CODIGO from C000025), 2, 5, 9, 1, CURRENT_DATE - 5)"));
    data::Database b{QStringLiteral("servidor_b")};
    ASSERT_EQ(abrir(b), "");
    // 9900000008 is claimed by checkout 002, so the purge must pass over it.
    ASSERT_TRUE(Reservas(b, QStringLiteral("002")).reservar(Tab, QStringLiteral("9900000008")).ok());

    QStringList chamadas;
    cash::VendaPurga v;
    // Each callback records its call, so the order and arguments of the purge can be compared
    // below.
    v.abreVenda = [&](bool) { chamadas << QStringLiteral("abre"); return true; };
    v.registraItem = [&](const cash::ItemPendente& i) {
        chamadas << QStringLiteral("item ") + i.qtde.toString(0) + QStringLiteral(" desconto unitário ") + i.desconto.toString(2);
    };
    v.cancelaCupom = [&](const QString& ref) { chamadas << QStringLiteral("cancela ") + ref; };
    ScriptedPrompts prompts;
    // The list may hold other pending rows on the shared server, so only the 99000 codes are kept.
    const auto lista = cash::preVendasPendentes(db, QDate::currentDate(), prompts);
    ASSERT_TRUE(lista);
    std::vector<cash::PreVendaPendente> nossas;
    for (const auto& p : *lista)
        if (p.codigo.startsWith(QStringLiteral("99000")))
            nossas.push_back(p);
    ASSERT_EQ(nossas.size(), 2u);
    ASSERT_TRUE(cash::purgarPreVendas(nossas, db, v, prompts, false, QStringLiteral("001")));

    // Passing over the claimed pre-sale shows no message.
    EXPECT_TRUE(prompts.shown().empty()) << prompts.texts().join(QLatin1Char('|')).toStdString();
    // Only 9900000009 is run through the coupon. Its unit discount is 1 / 2 = 0.50, and the
    // cancellation names it PV plus the code.
    EXPECT_EQ(chamadas, (QStringList{QStringLiteral("abre"), QStringLiteral("item 2 desconto unitário 0.50"),
                                     QStringLiteral("cancela PV9900000009")}));
    EXPECT_EQ(situacao(QStringLiteral("9900000008")), 1);
    EXPECT_EQ(dono(QStringLiteral("9900000008")), "002");
    // The purged pre-sale is set to 3 and ends with no claim.
    EXPECT_EQ(situacao(QStringLiteral("9900000009")), 3);
    EXPECT_EQ(dono(QStringLiteral("9900000009")), "");
}

// A concluded pre-sale goes into the open coupon whole or not at all: a line this checkout
// cannot sell stops the import, the coupon is cancelled and the claim released.
TEST_F(Servidor, ImportacaoInteiraOuNenhuma)
{
    struct Caso {
        const char* nome;
        int segundoProduto;        // 1002 FEIJAO, or a code this checkout does not have
        bool semEstoque;           // FEIJAO's stock at 0 and sales without stock refused
        const char* outroCaixa;    // claimed by another checkout first
        bool importa;
        bool cupomAberto;          // a coupon was opened (and, when refused, cancelled)
        const char* mensagem;      // part of the message shown
        int situacao = 1;          // on the server when the claim is taken
    };
    const Caso casos[] = {
        {"tudo certo", 1002, false, nullptr, true, true, ""},
        {"produto que o caixa não tem", 424242, false, nullptr, false, false,
         "Item 2 da pré-venda 9900000010 não pôde ser registrado: 424242"},
        {"sem estoque na segunda linha", 1002, true, nullptr, false, true,
         "Item 2 da pré-venda 9900000010 não pôde ser registrado: 1002"},
        {"em atendimento em outro caixa", 1002, false, "002", false, false, "em atendimento no caixa 002"},
        // Sold at another checkout since this one listed it; that checkout's claim is gone.
        {"já concluída em outro caixa", 1002, false, nullptr, false, false,
         "Pré-venda 9900000010 não está mais em aberto!", 2},
        {"cancelada em outro caixa", 1002, false, nullptr, false, false, "Pré-venda 9900000010 não está mais em aberto!", 3},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        limpar();
        preVenda(QStringLiteral("9900000010"), c.situacao);
        // Each case gets a fresh local sale environment with series 001.
        testing::AmbienteVenda amb;
        amb.ctx.SerieECF = QStringLiteral("001");
        counter::SessaoVenda sessao(amb.servicos(), amb.ganchos());
        counter::CancelamentoVenda cancelamento(sessao);
        // Stock zero with sales without stock forbidden makes the FEIJAO line fail after the
        // coupon has been opened.
        if (c.semEstoque) {
            amb.ctx.ConfigPDV.PERMITIR_PROD_SEM_ESTOQUE = false;
            ASSERT_TRUE(amb.executar("update estoque set estoque = 0 where codigo = 1002"));
        }
        // The pre-claim by 002 makes this checkout's claim fail before any coupon is opened.
        if (c.outroCaixa)
            sql(db, QStringLiteral("insert into PDV_RESERVA (TABELA, CODIGO, CAIXA) values ('C000074', '9900000010', ?)"),
                {QString::fromLatin1(c.outroCaixa)});
        Reservas reservas(db, QStringLiteral("001"));
        presales::PreVendas preVendas(db, amb.modulo->conexao(), reservas);
        presales::ImportacaoPreVenda importacao(sessao, preVendas, amb.prompts,
                                                [&] { cancelamento.Cancela_cupom_aberto(); });
        presales::PreVenda pv;
        pv.codigo = QStringLiteral("9900000010");
        pv.codCliente = QStringLiteral("000002");
        pv.desconto = Decimal::fromInt(5);
        presales::ItemPreVenda arroz;
        arroz.codigo = QStringLiteral("A");
        arroz.produto = QStringLiteral("ARROZ");
        arroz.codProduto = 1001;
        arroz.unidade = QStringLiteral("UN");
        arroz.cst = QStringLiteral("020");
        arroz.aliquota = Decimal::fromInt(7);
        arroz.qtde = Decimal::fromInt(1);
        arroz.unitario = arroz.total = *Decimal::parse(QStringLiteral("27.90"));
        presales::ItemPreVenda feijao = arroz;
        feijao.codigo = QStringLiteral("B");
        feijao.produto = QStringLiteral("FEIJAO");
        feijao.codProduto = c.segundoProduto;
        feijao.qtde = Decimal::fromInt(3);
        feijao.unitario = *Decimal::parse(QStringLiteral("8.49"));
        feijao.desconto = *Decimal::parse(QStringLiteral("1.47"));
        // 3 × 8.49 = 25.47, less 1.47, gives 24.00.
        feijao.total = *Decimal::parse(QStringLiteral("24.00"));

        const bool importou = importacao.importar(pv, {arroz, feijao});
        EXPECT_EQ(importou, c.importa);
        EXPECT_EQ(sessao.estado().CupomAberto, c.importa);
        // A refused import leaves no coupon, no items and no origin in the temporary tables.
        EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), c.importa ? 1 : 0);
        // Only a coupon that was opened and then refused ends as a cancelled coupon. An unknown
        // product is refused before opening, so it leaves none.
        EXPECT_EQ(amb.valor("select count(*) from cupom where codigo containing 'CANC' and cancelado = 1").toInt(),
                  c.cupomAberto && !c.importa ? 1 : 0);
        EXPECT_EQ(amb.valor("select count(*) from venda_origem_temp").toInt(), c.importa ? 1 : 0);
        // A success keeps the claim with 001. A refusal releases it, unless another checkout held
        // it, in which case it stays with that checkout.
        EXPECT_EQ(dono(QStringLiteral("9900000010")), c.importa ? "001" : (c.outroCaixa ? c.outroCaixa : ""));
        // The import never changes the server's SITUACAO.
        EXPECT_EQ(situacao(QStringLiteral("9900000010")), c.situacao);
        EXPECT_TRUE(amb.prompts.texts().join(QLatin1Char('|')).contains(QString::fromUtf8(c.mensagem)))
            << amb.prompts.texts().join(QLatin1Char('|')).toStdString();
        if (c.importa) {
            ASSERT_TRUE(sessao.estado().Origem);
            EXPECT_EQ(sessao.estado().Origem->desconto, Decimal::fromInt(5));
            EXPECT_EQ(amb.valor("select count(*) from cupom_item_temp").toInt(), 2);
            // The item's discount is the line discount per unit: 1.47 / 3 = 0.49.
            EXPECT_EQ(data::decimalDe(amb.valor("select valor_desconto from cupom_item_temp where item = 2")),
                      *Decimal::parse(QStringLiteral("0.49")));
        } else {
            EXPECT_FALSE(sessao.estado().Origem);
            EXPECT_FALSE(sessao.estado().VendaPreVenda);
        }
    }
}


presales::PreVenda pv(const char* codigo, const char* cliente, const char* desconto = "0", const char* acrescimo = "0")
{
    presales::PreVenda p;
    p.codigo = QString::fromLatin1(codigo);
    p.codCliente = QString::fromLatin1(cliente);
    // The customer name is built from the code, such as "CLIENTE 000002".
    p.cliente = QStringLiteral("CLIENTE ") + p.codCliente;
    p.desconto = *Decimal::parse(QString::fromLatin1(desconto));
    p.acrescimo = *Decimal::parse(QString::fromLatin1(acrescimo));
    return p;
}

presales::ItemConciliacao linha(const char* preVenda, int produto, const char* qtde, const char* unitario,
                                const char* desconto = "0")
{
    presales::ItemPreVenda it;
    // The item code joins the pre-sale code and the product number, so it is unique per line in
    // these tests.
    it.codigo = QString::fromLatin1(preVenda) + QString::number(produto);
    it.produto = QStringLiteral("PRODUTO ") + QString::number(produto);
    it.codProduto = produto;
    it.unidade = QStringLiteral("UN");
    it.codVendedor = QStringLiteral("000002");
    it.qtde = *Decimal::parse(QString::fromLatin1(qtde));
    it.unitario = *Decimal::parse(QString::fromLatin1(unitario));
    it.desconto = *Decimal::parse(QString::fromLatin1(desconto));
    // Example: 3 × 8.49 − 1.47 = 24.00, rounded half-even to 2 places.
    it.total = (it.qtde * it.unitario - it.desconto).roundHalfEven(2);
    // Every line starts ticked.
    return {QString::fromLatin1(preVenda), it, true};
}

TEST(Conciliacao, ClientesLinhasETotais)
{
    using presales::Conciliacao;
    // Three pre-sales of one customer: that customer comes ticked.
    Conciliacao mesmo({pv("1", "000002"), pv("2", "000002"), pv("3", "000002")},
                      {linha("1", 1001, "1", "27.90"), linha("2", 1002, "3", "8.49", "1.47"), linha("3", 1006, "2", "5.29")});
    ASSERT_EQ(mesmo.clientes().size(), 1u);
    EXPECT_EQ(mesmo.cliente(), 0);
    EXPECT_EQ(mesmo.quantidadeMarcada(), 3);
    // 27.90 + 24.00 + 2 × 5.29 (10.58) = 62.48.
    EXPECT_EQ(mesmo.totalMarcado(), *Decimal::parse(QStringLiteral("62.48")));
    // Unticked lines leave the total; an edited quantity recomputes its line.
    mesmo.marcarItem(0, false);
    EXPECT_TRUE(mesmo.alterarQuantidade(1, Decimal::fromInt(2)));
    // 2 × 8.49 − 1.47 = 15.51.
    EXPECT_EQ(mesmo.itens()[1].item.total, *Decimal::parse(QStringLiteral("15.51")));
    // The refused quantity leaves the line at 2.
    EXPECT_FALSE(mesmo.alterarQuantidade(1, Decimal())) << "a quantity of 0 is no quantity";
    EXPECT_EQ(mesmo.quantidadeMarcada(), 2);
    EXPECT_EQ(mesmo.totalMarcado(), *Decimal::parse(QStringLiteral("26.09")));
    EXPECT_EQ(mesmo.conferir(), "");

    // Two customers: none ticked until one is chosen; ticking one unticks the other.
    Conciliacao dois({pv("1", "000001", "5.00"), pv("2", "000002", "0", "1.50")},
                     {linha("1", 1001, "1", "27.90"), linha("2", 1002, "1", "8.49")});
    ASSERT_EQ(dois.clientes().size(), 2u);
    // With two customers, no customer is chosen until one is ticked.
    EXPECT_FALSE(dois.cliente());
    EXPECT_EQ(dois.conferir(), QStringLiteral("Favor selecionar um cliente!"));
    dois.marcarCliente(0, true);
    dois.marcarCliente(1, true);
    EXPECT_EQ(dois.cliente(), 1);
    dois.marcarCliente(0, false);
    EXPECT_EQ(dois.cliente(), 1) << "unticking another customer changes nothing";
    // The chosen customer is 000002, yet the discount is the 5.00 from 000001's header, so the
    // discount and the surcharge sum over all headers.
    EXPECT_EQ(dois.desconto(), Decimal::fromInt(5));
    // 27.90 + 8.49 − 5.00 + 1.50 = 32.89.
    EXPECT_EQ(dois.totalLiquido(), *Decimal::parse(QStringLiteral("32.89")));
    EXPECT_EQ(dois.conferir(), "");
    // Nothing left to pay: refused whichever way it comes to zero.
    dois.marcarItem(0, false);
    dois.marcarItem(1, false);
    EXPECT_EQ(dois.conferir(), QStringLiteral("Total está ZERADO!"));
    dois.marcarItem(1, true);   // 8,49 - 5,00 + 1,50 still above zero
    EXPECT_EQ(dois.conferir(), "");
    Conciliacao descontoMaior({pv("1", "000001", "30.00"), pv("2", "000001")},
                              {linha("1", 1001, "1", "27.90"), linha("2", 1002, "1", "1.00")});
    // 27.90 + 1.00 − 30.00 falls below zero and is refused like a total of exactly zero.
    EXPECT_EQ(descontoMaior.conferir(), QStringLiteral("Total está ZERADO!"));
}

// The reconciliation is one server transaction: all of it or none of it.
TEST_F(Servidor, ConciliacaoInteiraOuNenhuma)
{
    struct Caso {
        const char* nome;
        int situacaoDaSegunda;
        const char* segundaReservadaPor;
        const char* mensagem;   // "" when it is recorded
    };
    const Caso casos[] = {
        {"duas abertas e livres", 1, nullptr, ""},
        {"a segunda em atendimento em outro caixa", 1, "002", "Pré-venda 9900000022 em atendimento no caixa 002!"},
        {"a segunda já concluída", 2, nullptr, "Pré-venda 9900000022 não está mais em aberto!"},
    };
    Reservas reservas(db, QStringLiteral("001"));
    presales::PreVendas preVendas(db, local, reservas);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        limpar();
        preVenda(QStringLiteral("9900000021"), 1);
        preVenda(QStringLiteral("9900000022"), c.situacaoDaSegunda);
        if (c.segundaReservadaPor)
            sql(db, QStringLiteral("insert into PDV_RESERVA (TABELA, CODIGO, CAIXA) values ('C000074', '9900000022', ?)"),
                {QString::fromLatin1(c.segundaReservadaPor)});
        // The header count before the attempt, to show that a refusal adds no new header.
        const int antes = sql(db, QStringLiteral("select count(*) from C000074")).toInt();
        presales::Conciliacao conc({pv("9900000021", "000001", "2.00"), pv("9900000022", "000001", "1.00", "0.50")},
                                   {linha("9900000021", 1001, "1", "27.90"), linha("9900000021", 1002, "3", "8.49", "1.47"),
                                    linha("9900000022", 1006, "2", "5.29")});
        // The 1006 line of 9900000022 is unticked, so only 9900000021's two lines go into the new
        // pre-sale.
        conc.marcarItem(2, false);
        const auto r = preVendas.conciliar(conc);
        EXPECT_EQ(r.erro, QString::fromUtf8(c.mensagem));
        if (!*c.mensagem) {
            ASSERT_TRUE(r);
            const QString nova = *r;
            EXPECT_EQ(nova.size(), 10);
            // Both old headers are cancelled, and the new one is open.
            EXPECT_EQ(situacao(QStringLiteral("9900000021")), 3);
            EXPECT_EQ(situacao(QStringLiteral("9900000022")), 3);
            EXPECT_EQ(situacao(nova), 1);
            QSqlQuery q(db.handle());
            q.prepare(QStringLiteral("select CODCLIENTE, CODVENDEDOR, CODCAIXA, SUBTOTAL, DESCONTO, ACRESCIMO, TOTAL, TIPO "
                                     "from C000074 where CODIGO = ?"));
            q.addBindValue(nova);
            ASSERT_TRUE(q.exec() && q.next());
            EXPECT_EQ(q.value(0).toString(), "000001");
            EXPECT_EQ(q.value(1).toString(), "000002");
            EXPECT_EQ(q.value(2).toString(), "000099");
            // SUBTOTAL is 27.90 + 24.00 = 51.90, the discount 2 + 1 = 3 and the surcharge 0.50, so
            // TOTAL is 51.90 − 3 + 0.50 = 49.40.
            EXPECT_EQ(data::decimalDe(q.value(3)), *Decimal::parse(QStringLiteral("51.90")));
            EXPECT_EQ(data::decimalDe(q.value(4)), Decimal::fromInt(3)) << "the old headers' discounts go along";
            EXPECT_EQ(data::decimalDe(q.value(5)), *Decimal::parse(QStringLiteral("0.50")));
            EXPECT_EQ(data::decimalDe(q.value(6)), *Decimal::parse(QStringLiteral("49.40")));
            QSqlQuery itens(db.handle());
            // The new items carry the new code both as NUMERONOTA and as CODNOTA.
            itens.prepare(QStringLiteral("select CODPRODUTO, QTDE, DESCONTO, TOTAL, CODCLIENTE, MOVIMENTO from C000075 "
                                         "where NUMERONOTA = ? and CODNOTA = ? order by CODIGO"));
            itens.addBindValue(nova);
            itens.addBindValue(nova);
            ASSERT_TRUE(itens.exec());
            QStringList lidas;
            while (itens.next())
                lidas << itens.value(0).toString() + QLatin1Char(' ') + data::decimalDe(itens.value(1)).toString(0)
                             + QLatin1Char(' ') + data::decimalDe(itens.value(2)).toString(2) + QLatin1Char(' ')
                             + data::decimalDe(itens.value(3)).toString(2) + QLatin1Char(' ') + itens.value(4).toString()
                             + QLatin1Char(' ') + itens.value(5).toString();
            // Product codes come back six digits long, and only the ticked lines appear.
            EXPECT_EQ(lidas, (QStringList{QStringLiteral("001001 1 0.00 27.90 000001 2"),
                                          QStringLiteral("001002 3 1.47 24.00 000001 2")}));
            // A successful reconciliation leaves no claim on any of the pre-sales.
            EXPECT_EQ(sql(db, QStringLiteral("select count(*) from PDV_RESERVA where CODIGO starting with '99000'")).toInt(), 0);
            // limpar only removes codes starting with 99000, which the generated code need not
            // have.
            sql(db, QStringLiteral("delete from C000075 where NUMERONOTA = ?"), {nova});
            sql(db, QStringLiteral("delete from C000074 where CODIGO = ?"), {nova});
        } else {
            EXPECT_FALSE(r);
            // The second pre-sale's refusal also undid the first one's cancellation.
            EXPECT_EQ(situacao(QStringLiteral("9900000021")), 1) << "the first one's cancellation went back";
            EXPECT_EQ(situacao(QStringLiteral("9900000022")), c.situacaoDaSegunda);
            EXPECT_EQ(sql(db, QStringLiteral("select count(*) from C000074")).toInt(), antes);
            EXPECT_EQ(dono(QStringLiteral("9900000021")), "");
            EXPECT_EQ(dono(QStringLiteral("9900000022")), c.segundaReservadaPor ? c.segundaReservadaPor : "");
        }
    }
}

// The pre-sale screen with its real reconciliation dialog: two pre-sales marked with Space, F6,
// one line unticked in the dialog, "Ok"; the old ones are cancelled and the new one concluded
// without the confirmation question.
class TelaComConciliacao : public presales::TfrmPre_Venda {
public:
    using TfrmPre_Venda::TfrmPre_Venda;
    // This is called on the real dialog before its result is read. It must be set before
    // conciliar() reaches the dialog, because an empty std::function throws when called.
    std::function<void(presales::TfrmPrevenda_conciliar&)> noDialogo;

protected:
    QString executarConciliacao(presales::Conciliacao c) override
    {
        // It uses the preVendas and prompts pointers, which must be set before conciliar() runs.
        presales::TfrmPrevenda_conciliar dlg(std::move(c), *preVendas, *prompts, this);
        noDialogo(dlg);
        // A dialog that was not accepted gives an empty code.
        return dlg.result() == QDialog::Accepted ? dlg.novaPreVenda() : QString();
    }

public:
    presales::PreVendas* preVendas = nullptr;
    Prompts* prompts = nullptr;
};

TEST_F(Servidor, F6ConciliaAsMarcadasEConcluiANova)
{
    preVenda(QStringLiteral("9900000031"), 1);
    preVenda(QStringLiteral("9900000032"), 1);
    const QString produto = sql(db, QStringLiteral("select first 1 CODIGO from C000025 order by CODIGO")).toString();
    // Each pre-sale gets one item: 2 × 5 = 10.
    for (const char* item : {"9900000031", "9900000032"})
        sql(db, QStringLiteral("insert into C000075 (CODIGO, CODNOTA, NUMERONOTA, CODPRODUTO, QTDE, UNITARIO, TOTAL, DESCONTO, "
                               "UNIDADE, CODVENDEDOR, DATA) values (?, ?, ?, ?, 2, 5, 10, 0, 'UN', '000001', CURRENT_DATE)"),
            {QString::fromLatin1(item), QString::fromLatin1(item), QString::fromLatin1(item), produto});
    Reservas reservas(db, QStringLiteral("001"));
    presales::PreVendas preVendas(db, local, reservas);
    ScriptedPrompts prompts;
    TelaComConciliacao tela(preVendas, prompts, [] { return false; }, {});
    tela.preVendas = &preVendas;
    tela.prompts = &prompts;

    // With nothing marked, the reconciliation is refused.
    tela.conciliar();
    EXPECT_EQ(prompts.lastText(), QStringLiteral("Favor selecionar mais de uma pré-venda!"));

    // The rows whose code starts with 990000003 are 9900000031 and 9900000032; Space marks each
    // one with an X.
    for (int i = 0; i < tela.grid()->rowCount(); ++i)
        if (tela.grid()->item(i, 0)->text().startsWith(QStringLiteral("990000003"))) {
            tela.grid()->setCurrentCell(i, 0);
            QTest::keyClick(tela.grid(), Qt::Key_Space);
            EXPECT_EQ(tela.grid()->item(i, presales::TfrmPre_Venda::ColunaMarca)->text(), "X");
        }
    int linhas = -1;
    tela.noDialogo = [&](presales::TfrmPrevenda_conciliar& dlg) {
        linhas = dlg.gridItens()->rowCount();
        EXPECT_EQ(dlg.gridClientes()->item(0, 0)->checkState(), Qt::Checked) << "one customer comes ticked";
        dlg.gridItens()->item(1, 0)->setCheckState(Qt::Unchecked);
        // The first line's quantity becomes 3 while the second is unticked, so one line remains at
        // 3 × 5 = 15.00, shown with a decimal comma.
        dlg.gridItens()->item(0, presales::TfrmPrevenda_conciliar::ColunaQtde)->setText(QStringLiteral("3"));
        EXPECT_EQ(dlg.lb_qtde()->text(), "1");
        EXPECT_EQ(dlg.lb_total()->text(), "15,00");
        dlg.ok();
    };
    // The queued yes answers the question about the customer's overdue instalments, if that
    // question comes.
    prompts.answerYes();   // overdue instalments of the demo customer, if any: go on
    tela.conciliar();
    EXPECT_EQ(linhas, 2);
    EXPECT_EQ(situacao(QStringLiteral("9900000031")), 3);
    EXPECT_EQ(situacao(QStringLiteral("9900000032")), 3);
    ASSERT_TRUE(tela.concluida()) << prompts.texts().join(QLatin1Char('|')).toStdString();
    const QString nova = tela.concluida()->preVenda.codigo;
    // The new pre-sale is concluded without asking for confirmation.
    EXPECT_FALSE(prompts.texts().contains(QStringLiteral("Confirma a conclusão desta Pré-Venda e emissão do cupom?")));
    ASSERT_EQ(tela.concluida()->itens.size(), 1u);
    EXPECT_EQ(tela.concluida()->itens[0].qtde, Decimal::fromInt(3));
    EXPECT_EQ(tela.concluida()->itens[0].total, Decimal::fromInt(15));
    // limpar only matches codes starting with 99000, and the new code need not start that way.
    sql(db, QStringLiteral("delete from C000075 where NUMERONOTA = ?"), {nova});
    sql(db, QStringLiteral("delete from C000074 where CODIGO = ?"), {nova});
}

} // namespace
} // namespace valdoria::backoffice
