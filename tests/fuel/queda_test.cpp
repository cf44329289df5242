// The reading checkout killed right after each durable step of taking a fuelling (the commit of
// the fuelling before its acknowledgement among them), then started again: the controller hands
// the fuelling over until it is acknowledged, and it ends up stored once and acknowledged once.
#include "simulador.h"
#include "data/database.h"
#include "support/duravel.h"

#include <QSqlQuery>

namespace valdoria::fuel::teste {
namespace {

const QByteArray Config = R"({"casas_volume": 3, "bicos": [{"bico": "01", "posicao": 1, "preco": "6.190", "encerrante": "125480.50"}]})";

struct Leitura {
    valdoria::testing::TestFolder pasta;
    QString local = valdoria::testing::freshDatabase(valdoria::testing::Template::LocalDemo, pasta, "local.fdb");
    Simulador sim{pasta, Config};

    // Runs the reader binary for "segundos". A non-zero "parar" goes into the durable-write
    // environment so the process dies after that step. A crash counts as a failure only when no
    // stop was asked for.
    QProcess::ExitStatus rodar(int segundos, int parar = 0, const QString& registro = {})
    {
        QProcess p;
        p.setProcessEnvironment(valdoria::testing::ambienteDuravel(QStringLiteral(VALDORIA_ESCRITA_DURAVEL), pasta.path(),
                                                                   parar, registro));
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(VALDORIA_LEITOR), {QStringLiteral("--local"), local, QStringLiteral("--porta"), sim.porta(),
                                                  QStringLiteral("--segundos"), QString::number(segundos)});
        p.waitForFinished(30000);
        if (p.exitStatus() == QProcess::CrashExit && parar == 0)
            ADD_FAILURE() << "reader: " << p.errorString().toStdString() << " code " << p.exitCode();
        return p.exitStatus();
    }
    // Opens its own connection so it counts what was committed, not what the reader still holds;
    // it returns -1 when opening or querying fails.
    int linhas()
    {
        data::Database db(QStringLiteral("conferencia"));
        if (!db.open({local, QStringLiteral("SYSDBA"), {}}).isEmpty())
            return -1;
        QSqlQuery q(db.handle());
        return q.exec(QStringLiteral("select count(*) from posto_abastecimento")) && q.next() ? q.value(0).toInt() : -1;
    }
};

// A clean run first counts the durable steps, one line each in the register. Each step is then
// replayed with a kill after it, followed by a normal restart.
TEST(QuedaNaLeitura, GravadoEConfirmadoUmaVezQualquerQueSejaOPasso)
{
    int passos = 0;
    {
        Leitura limpa;
        limpa.sim.controle({{"acao", "abastecer"}, {"bico", "01"}, {"volume", "20.000"}});
        const QString registro = limpa.pasta.file(QStringLiteral("passos.txt"));
        ASSERT_EQ(limpa.rodar(3, 0, registro), QProcess::NormalExit);
        ASSERT_EQ(limpa.linhas(), 1);
        ASSERT_EQ(limpa.sim.eventos("confirmado").size(), 1);
        QFile f(registro);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        passos = int(f.readAll().count('\n'));
    }
    ASSERT_GE(passos, 1);
    // It stops at the first failure so that one broken step does not repeat its errors through
    // every later run.
    for (int n = 1; n <= passos && !::testing::Test::HasFailure(); ++n) {
        SCOPED_TRACE("morto depois do passo " + std::to_string(n) + " de " + std::to_string(passos));
        Leitura l;
        l.sim.controle({{"acao", "abastecer"}, {"bico", "01"}, {"volume", "20.000"}});
        EXPECT_EQ(l.rodar(10, n), QProcess::CrashExit);
        EXPECT_EQ(l.sim.eventos("confirmado").size(), 0); // killed before the acknowledgement
        EXPECT_EQ(l.rodar(3), QProcess::NormalExit);
        EXPECT_EQ(l.linhas(), 1);
        EXPECT_EQ(l.sim.eventos("confirmado").size(), 1);
        // At least two deliveries: one before the kill and another after the restart, because the
        // fuelling was never acknowledged.
        EXPECT_GE(l.sim.eventos("entregue").size(), 2);
    }
}

} // namespace
} // namespace valdoria::fuel::teste
