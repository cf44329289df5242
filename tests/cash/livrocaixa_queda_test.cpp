// A withdrawal killed after every durable step it takes (the local record, the queue, the server's
// counter and row, the removal from the queue, the voucher's file), then the checkout started
// again, which sends what waited: the local record and the server's cash book always agree, once.
#include "support/qstring_gtest.h"
#include "data/database.h"
#include "support/duravel.h"
#include "support/testdb.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace valdoria::cash {
namespace {

// A fresh pair of databases in one folder: the local one from the local demo template and the
// server one from the server demo template. Members initialise in declaration order, so pasta
// exists before either copy is made.
struct Caixa {
    testing::TestFolder pasta;
    QString local = testing::freshDatabase(testing::Template::LocalDemo, pasta, QStringLiteral("local.fdb"));
    QString servidor = testing::freshDatabase(testing::Template::ServerDemo, pasta, QStringLiteral("base.fdb"));

    // Empties the server's C000044 and sets register 000001 to today's date with SITUACAO 1, so
    // each scenario starts with no cash-book rows and operator 1's register dated today.
    Caixa()
    {
        data::Database s(QStringLiteral("preparo"));
        EXPECT_EQ(s.open({servidor, QStringLiteral("SYSDBA"), {}}), "");
        QSqlQuery q(s.handle());
        q.exec(QStringLiteral("delete from C000044"));
        q.prepare(QStringLiteral("update C000045 set DATA = ?, SITUACAO = 1 where CODIGO = '000001'"));
        q.addBindValue(QDate::currentDate());
        q.exec();
    }

    // Runs the load program as operator 1 under the durable-write environment. parar n makes the
    // process stop after its nth durable step, and registro names a file that receives one line
    // per step. --segundos 60 leaves the count as the only bound. With movimentos 0 the program
    // only sends what is queued, as a restart does.
    std::pair<QProcess::ExitStatus, int> rodar(int movimentos, int parar = 0, const QString& registro = {})
    {
        QProcess p;
        p.setProcessEnvironment(testing::ambienteDuravel(QStringLiteral(VALDORIA_ESCRITA_DURAVEL), pasta.path(), parar, registro));
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(VALDORIA_CAIXA_CARGA),
                {QStringLiteral("--local"), local, QStringLiteral("--servidor"), servidor, QStringLiteral("--operador"),
                 QStringLiteral("1"), QStringLiteral("--segundos"), QStringLiteral("60"), QStringLiteral("--movimentos"),
                 QString::number(movimentos), QStringLiteral("--pasta"), pasta.path()});
        p.waitForFinished(60000);
        return {p.exitStatus(), p.exitCode()};
    }
};

// Opens a new connection for each read, so the value is what the finished process committed. A
// failed open returns an invalid QVariant, which reads as 0.
QVariant valor(const QString& banco, const QString& sql)
{
    data::Database db(QStringLiteral("conferencia"));
    if (!db.open({banco, QStringLiteral("SYSDBA"), {}}).isEmpty())
        return {};
    QSqlQuery q(db.handle());
    return q.exec(sql) && q.next() ? q.value(0) : QVariant();
}

TEST(LivroCaixaQueda, QuedaDepoisDeCadaPassoDuravelDeUmaSangria)
{
    // A clean run of one movement writes its durable steps to passos.txt, one per line; the line
    // count is how many crash points the loop below tries.
    int passos = 0;
    {
        Caixa limpo;
        const QString registro = limpo.pasta.file(QStringLiteral("passos.txt"));
        ASSERT_EQ(limpo.rodar(1, 0, registro).second, 0);
        QFile f(registro);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        passos = int(f.readAll().count('\n'));
    }
    ASSERT_GT(passos, 3);
    // For each step n, fresh databases, a crash right after step n, then a restart that only sends
    // the queue. The loop stops at the first failing step.
    for (int n = 1; n <= passos && !::testing::Test::HasFailure(); ++n) {
        SCOPED_TRACE("morto depois do passo " + std::to_string(n) + " de " + std::to_string(passos));
        Caixa c;
        // With one movement the load program uses i = 0, and 0 % 2 is 0, so that movement is a
        // supply. Hence the queries below use SUPRIMENTO and ENTRADA.
        EXPECT_EQ(c.rodar(1, n).first, QProcess::CrashExit);
        const auto reinicio = c.rodar(0);
        EXPECT_EQ(reinicio.second, 0);
        const int locais = valor(c.local, QStringLiteral("select count(*) from NAO_FISCAL where DESCRICAO = 'SUPRIMENTO'")).toInt();
        // A crash before the local record is written leaves no movement at all, so 0 or 1.
        EXPECT_LE(locais, 1);
        // The server holds exactly as many rows as there are local records: none lost and none
        // doubled by the resend after the restart.
        EXPECT_EQ(valor(c.servidor, QStringLiteral("select count(*) from C000044")).toInt(), locais);
        EXPECT_EQ(valor(c.local, QStringLiteral("select count(*) from LIVRO_CAIXA_PENDENTE")).toInt(), 0);
        EXPECT_EQ(valor(c.local, QStringLiteral("select coalesce(sum(VALOR), 0) from NAO_FISCAL")).toDouble(),
                  valor(c.servidor, QStringLiteral("select coalesce(sum(ENTRADA), 0) from C000044")).toDouble());
    }
}

} // namespace
} // namespace valdoria::cash
