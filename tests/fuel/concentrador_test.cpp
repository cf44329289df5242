/*
 * Drives a Concentrador against a simulated fuel controller over its port, with a fresh local
 * database behind Abastecimentos, and checks what reaches the posto tables, what the controller is
 * told and which signals come out. Each test builds the link with ligar, opens it and usually
 * starts the polls, then steers the simulator through sim.controle. It then waits on the
 * simulator's event log, the recorded nozzle states or the row count. The cases cover one stored
 * and acknowledged fuelling, redelivery after a lost acknowledgement, refusal to acknowledge what
 * cannot be stored, damaged replies, silence, a vanishing port, and price reads and changes.
 */
#include "fuel/concentrador.h"
#include "simulador.h"
#include "data/database.h"
#include "support/qstring_gtest.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace valdoria::fuel::teste {
namespace {

using valdoria::testing::TestFolder;

// The demo station's nozzles 01 and 02 with yesterday's final readings.
const QByteArray ConfigBicos = R"({"casas_volume": 3, "bicos": [
    {"bico": "01", "posicao": 1, "preco": "5.899", "encerrante": "125480.50"},
    {"bico": "02", "posicao": 2, "preco": "4.199", "encerrante": "84210.25"}]})";

class Link : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test's database is a fresh LocalDemo copy named local.fdb in its own folder; an
        // empty string from open means success.
        ASSERT_EQ(local.open({valdoria::testing::freshDatabase(valdoria::testing::Template::LocalDemo, dir, "local.fdb"),
                              "SYSDBA", {}}),
                  "");
    }

    // Runs one statement with positional binds and returns the first row only. A failing statement
    // is reported as a non-fatal failure and yields an empty list, whose value(0) then reads as 0
    // in callers.
    QVariantList sql(const QString& texto, const QVariantList& p = {})
    {
        QSqlQuery q(local.handle());
        q.prepare(texto);
        for (const QVariant& v : p)
            q.addBindValue(v);
        if (!q.exec()) {
            ADD_FAILURE() << texto.toStdString() << ": " << q.lastError().text().toStdString();
            return {};
        }
        QVariantList r;
        if (q.isSelect() && q.next())
            for (int i = 0; i < q.record().count(); ++i)
                r << q.value(i);
        return r;
    }
    int linhas(const QString& onde = QStringLiteral("1 = 1"))
    {
        // onde is pasted into the SQL text as it stands; the default 1 = 1 counts every row.
        return sql(QStringLiteral("select count(*) from posto_abastecimento where ") + onde).value(0).toInt();
    }

    std::unique_ptr<Concentrador> ligar()
    {
        ConfiguracaoConcentrador c;
        c.dispositivo = sim.porta();
        c.nome = QStringLiteral("TESTE");
        c.porta = QStringLiteral("1");
        c.casasVolume = 3;
        c.arquivoLog = dir.file(QStringLiteral("Concentrador.log"));
        // The lambda reads the member on each call, so assigning sinal later in a test changes
        // what the link sees on its next poll.
        c.sinalExterno = [this] { return sinal; };
        // Short intervals and a short reply timeout, in milliseconds, keep each test's waits
        // within a few seconds.
        c.intervaloEstados = 250;
        c.intervaloAbastecimentos = 350;
        c.tempoResposta = 400;
        auto k = std::make_unique<Concentrador>(abastecimentos, c);
        QObject::connect(k.get(), &Concentrador::estadoBico, [this](int posicao, const QString& e) { estados[posicao] = e; });
        QObject::connect(k.get(), &Concentrador::todosEmFalha, [this] { estados.clear(); estados[0] = "FALHA"; });
        QObject::connect(k.get(), &Concentrador::status, [this](const QString& t, bool) { status = t; });
        QObject::connect(k.get(), &Concentrador::falha, [this](const QString& t) { falhas << t; });
        return k;
    }

    // Declaration order is construction order: dir exists before the database and simulator that
    // use it, and local exists before abastecimentos, which is built on it. Destruction runs in
    // reverse.
    TestFolder dir;
    data::Database local{QStringLiteral("fuel_link")};
    Abastecimentos abastecimentos{local};
    Simulador sim{dir, ConfigBicos};
    QString sinal = QStringLiteral("1");
    QMap<int, QString> estados;
    QString status;
    QStringList falhas;
};

TEST_F(Link, AbastecimentoGravadoEConfirmadoUmaVez)
{
    auto k = ligar();
    ASSERT_TRUE(k->abrir());
    k->iniciar();
    sim.controle({{"acao", "abastecer"}, {"bico", "01"}, {"volume", "20.000"}});
    sim.controle({{"acao", "estado"}, {"bico", "02"}, {"letra", "A"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.eventos("confirmado").size() == 1; }, 8000));
    // Waits past several poll intervals so that a second acknowledgement of the same fuelling
    // would have time to show.
    QTest::qWait(1200);
    EXPECT_EQ(sim.eventos("confirmado").size(), 1);
    EXPECT_EQ(linhas(), 1);
    // 20 L at 5.899 is 117.98, and the end reading 125500.50 is the start reading 125480.50 plus
    // the 20 L.
    const QVariantList r = sql("select bico, qtde, unitario, total, ei, ef, situacao, numero_abastecimento, tanque "
                               "from posto_abastecimento");
    EXPECT_EQ(r.value(0).toString().trimmed(), "01");
    EXPECT_DOUBLE_EQ(r.value(1).toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(r.value(2).toDouble(), 5.899);
    EXPECT_DOUBLE_EQ(r.value(3).toDouble(), 117.98);
    EXPECT_DOUBLE_EQ(r.value(4).toDouble(), 125480.50);
    EXPECT_DOUBLE_EQ(r.value(5).toDouble(), 125500.50);
    EXPECT_EQ(r.value(6).toInt(), 0);
    EXPECT_EQ(r.value(7).toString().trimmed(), "0001");
    EXPECT_DOUBLE_EQ(sql("select volume from posto_bico_movimento where cod_bico = 1 and data = current_date").value(0).toDouble(), 20.0);
    // The letter A set on nozzle 02 must arrive as ABASTECENDO, while nozzle 01, once its fuelling
    // is delivered, shows LIVRE.
    ASSERT_TRUE(QTest::qWaitFor([&] { return estados.value(2) == "ABASTECENDO"; }, 3000));
    EXPECT_EQ(estados.value(1), "LIVRE");
    EXPECT_EQ(status, "Concentrador TESTE conectado na COM1");
}

// The acknowledgement is lost (the controller hands the fuelling over again), also after the
// fuelling was marked as a calibration or the controller renumbered it: one row all the same.
TEST_F(Link, ReentregaNaoDuplica)
{
    auto k = ligar();
    ASSERT_TRUE(k->abrir());
    k->iniciar();
    sim.controle({{"acao", "falha"}, {"tipo", "perder_ack"}});
    sim.controle({{"acao", "abastecer"}, {"bico", "01"}, {"volume", "20.000"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.eventos("confirmado").size() == 1; }, 8000));
    // The lost acknowledgement makes the controller deliver again, at least twice in all, yet only
    // one row exists.
    EXPECT_EQ(sim.eventos("ack_perdido").size(), 1);
    EXPECT_GE(sim.eventos("entregue").size(), 2);
    EXPECT_EQ(linhas(), 1);

    const int codigo = sql("select codigo from posto_abastecimento").value(0).toInt();
    ASSERT_TRUE(abastecimentos.marcarAfericao(codigo));
    // The calibrated fuelling handed over again under another number.
    sim.controle({{"acao", "abastecer"}, {"bico", "01"}, {"volume", "20.000"}, {"encerrante", "125500.50"},
                  {"numero", 7}});
    sim.controle({{"acao", "falha"}, {"tipo", "perder_ack"}});
    sim.controle({{"acao", "abastecer"}, {"bico", "02"}, {"volume", "10.000"}});
    sim.controle({{"acao", "falha"}, {"tipo", "renumerar"}, {"vezes", 3}});
    // Three acknowledgements in all: the first fuelling, its renumbered redelivery and nozzle 02's
    // 10 L. Rows stay at two, one being the calibration, and the day's meter total of 30.0 is 20
    // plus 10, with the redelivered 20 L not added again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.eventos("confirmado").size() == 3; }, 15000));
    EXPECT_EQ(sim.eventos("ack_perdido").size(), 2);
    EXPECT_EQ(linhas(), 2);
    EXPECT_EQ(linhas("numero_abastecimento = 'AFERIC'"), 1);
    // The nozzle's meter took each volume once.
    EXPECT_DOUBLE_EQ(sql("select sum(volume) from posto_bico_movimento where data = current_date").value(0).toDouble(), 30.0);
}

// What cannot be stored is not acknowledged: the controller keeps it and hands it over again
// until it is stored.
TEST_F(Link, SemGravarNaoConfirma)
{
    auto k = ligar();
    ASSERT_TRUE(k->abrir());
    k->iniciar();
    // Nozzle 07 has no posto_bico row until the insert below, so storing fails. The link must
    // report a failure naming it and log it, while the controller keeps redelivering.
    sim.controle({{"acao", "abastecer"}, {"bico", "07"}, {"volume", "5.000"}, {"preco", "5.000"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.eventos("entregue").size() >= 2; }, 8000));
    EXPECT_EQ(sim.eventos("confirmado").size(), 0);
    EXPECT_EQ(linhas(), 0);
    ASSERT_FALSE(falhas.isEmpty());
    EXPECT_TRUE(falhas.last().contains("Bico 07")) << falhas.last().toStdString();
    QFile log(dir.file("Concentrador.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Bico 07"));

    // Once the row exists, the next redelivery is stored and acknowledged, giving exactly one row.
    sql("insert into posto_bico (codigo, tanque, bomba, bico, posicao, cod_produto) values (7, '01', '03', '07', 7, 6001)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.eventos("confirmado").size() == 1; }, 8000));
    EXPECT_EQ(linhas(), 1);
}

// Damaged or misplaced answers are neither stored nor acknowledged; a good one afterwards is.
TEST_F(Link, RespostasDefeituosas)
{
    auto k = ligar();
    ASSERT_TRUE(k->abrir());
    k->iniciar();
    // Four fault kinds are queued twice each before the fuelling and four more after it. The good
    // reply therefore arrives only behind damaged, split, noisy, reopened and delayed ones, which
    // is why the wait allows 15 seconds.
    for (const char* tipo : {"nao_digito", "data_ruim", "tamanho", "resposta_errada"}) {
        sim.controle({{"acao", "falha"}, {"tipo", tipo}, {"vezes", 2}});
    }
    sim.controle({{"acao", "abastecer"}, {"bico", "01"}, {"volume", "3.000"}});
    for (const char* tipo : {"dividir", "ruido", "reabre", "atraso"})
        sim.controle({{"acao", "falha"}, {"tipo", tipo}, {"vezes", 2}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.eventos("confirmado").size() == 1; }, 15000));
    EXPECT_EQ(linhas(), 1);
    EXPECT_DOUBLE_EQ(sql("select qtde from posto_abastecimento").value(0).toDouble(), 3.0);
}

TEST_F(Link, SilencioEmFalhaERecupera)
{
    auto k = ligar();
    ASSERT_TRUE(k->abrir());
    k->iniciar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return estados.value(1) == "LIVRE"; }, 3000));
    // Silence lasts until the normal command. The all-fault state and its status text must appear
    // first, and on recovery the connected status returns.
    sim.controle({{"acao", "falha"}, {"tipo", "silencio"}, {"vezes", -1}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return estados.value(0) == "FALHA"; }, 3000));
    EXPECT_EQ(status, "Sem comunicação com o concentrador ou estado de ERRO.");
    sim.controle({{"acao", "normal"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return estados.value(1) == "LIVRE"; }, 3000));
    EXPECT_EQ(status, "Concentrador TESTE conectado na COM1");

    // The outside signal "2" stops the polls.
    sinal = "2";
    ASSERT_TRUE(QTest::qWaitFor([&] { return estados.value(0) == "FALHA"; }, 3000));
    // A command sent before the signal changed may still arrive, so counting starts after this
    // pause; the next 900 ms must then add no byte.
    QTest::qWait(500); // a command already on its way
    const qsizetype antes = sim.recebido().size();
    QTest::qWait(900);
    EXPECT_EQ(sim.recebido().size(), antes);
}

// The device vanishes: every nozzle in fault, nothing stored.
TEST_F(Link, PortaSomeEmFalha)
{
    auto k = ligar();
    ASSERT_TRUE(k->abrir());
    k->iniciar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return estados.value(1) == "LIVRE"; }, 3000));
    sim.controle({{"acao", "falha"}, {"tipo", "porta_some"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return estados.value(0) == "FALHA"; }, 3000));
    EXPECT_EQ(status, "Sem comunicação com o concentrador ou estado de ERRO.");
    EXPECT_EQ(linhas(), 0);
}

TEST_F(Link, PrecoLidoETrocado)
{
    auto k = ligar();
    // Only abrir is called, so no polling traffic mixes into what the simulator receives.
    ASSERT_TRUE(k->abrir());
    QString bicoLido, bicoTrocado;
    Decimal lido;
    QObject::connect(k.get(), &Concentrador::precoLido, [&](const QString& b, Decimal p) { bicoLido = b; lido = p; });
    QObject::connect(k.get(), &Concentrador::precoTrocado, [&](const QString& b) { bicoTrocado = b; });
    ASSERT_TRUE(k->lerPreco("01"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bicoLido.isEmpty(); }, 3000));
    EXPECT_EQ(lido, *Decimal::parse("5.899"));
    ASSERT_TRUE(k->trocarPreco("02", *Decimal::parse("6.19")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bicoTrocado.isEmpty(); }, 3000));
    EXPECT_EQ(bicoTrocado, "02");
    // The wire shows the read for 01 first, then the change for 02, with 6.19 travelling as
    // 006190. The checksum covers the frame up to, but not including, its closing parenthesis.
    EXPECT_EQ(sim.recebido(), "(&T01U30)(&U02006190" + checksum("(&U02006190") + ")");

    // A reply naming another nozzle is no success.
    bicoTrocado.clear();
    // With this fault the reply names another nozzle. trocarPreco still returns true, but the link
    // must raise falha and never precoTrocado.
    sim.controle({{"acao", "falha"}, {"tipo", "preco_outro_bico"}});
    QTest::qWait(200);
    ASSERT_TRUE(k->trocarPreco("01", *Decimal::parse("6.00")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !falhas.isEmpty(); }, 3000));
    EXPECT_TRUE(bicoTrocado.isEmpty());
}

} // namespace
} // namespace valdoria::fuel::teste
