// Two processes on the checkout database at once (the checkout and the TEF program), and the
// back-office database reached through a real Firebird server on a loopback port.
#include "data/database.h"
#include "support/testdb.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace valdoria::data;
using namespace valdoria::testing;

TEST(SharedDatabase, AnotherProcessWritesWhileTheCheckoutIsConnected)
{
    TestFolder pasta;
    const QString arquivo = freshDatabase(Template::LocalEmpty, pasta, QStringLiteral("DATPDV.FDB"));
    Database checkout(QStringLiteral("checkout"));
    ASSERT_EQ(checkout.open({arquivo}), QString());
    QSqlQuery q(checkout.handle());
    ASSERT_TRUE(q.exec(QStringLiteral("insert into CUPOM_TEF (DESCRICAO, STATUS, REF) values ('PEDIDO', 'PENDENTE', 'REF-1')")));

    QProcess tef;
    tef.start(QCoreApplication::applicationDirPath() + QStringLiteral("/cupom_tef_writer"),
              {arquivo, QStringLiteral("REF-1"), QStringLiteral("REF-2")});
    ASSERT_TRUE(tef.waitForFinished(30000));
    EXPECT_EQ(tef.exitCode(), 0) << tef.readAllStandardError().toStdString();

    // The checkout polls with a fresh statement and sees the other program's row.
    ASSERT_TRUE(q.exec(QStringLiteral("select STATUS from CUPOM_TEF where REF = 'REF-2'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("APROVADO"));
}

TEST(ServerDatabase, ReachedThroughTheLoopbackServerWithItsPassword)
{
    const TestServer servidor = testServer();
    ASSERT_TRUE(servidor.available()) << "the test run's Firebird server is not running";

    Database base(QStringLiteral("base"));
    ASSERT_EQ(base.open({servidor.connectionText(), QStringLiteral("SYSDBA"), servidor.password}), QString());
    EXPECT_FALSE(base.serverName().isEmpty());
    QSqlQuery q(base.handle());
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from C000007")));
    ASSERT_TRUE(q.next());
    EXPECT_GT(q.value(0).toInt(), 0);
    // Writes go through too.
    ASSERT_TRUE(q.exec(QStringLiteral("update C000001 set EMAIL_EXIGE_CONEXAO = EMAIL_EXIGE_CONEXAO")));

    Database intruso(QStringLiteral("intruso"));
    EXPECT_FALSE(intruso.open({servidor.connectionText(), QStringLiteral("SYSDBA"), QStringLiteral("senha-errada")}).isEmpty());
}
