// Several checkout processes against one real Firebird server, each making withdrawals and
// supplies as fast as it can for a few seconds. Afterwards no key collided and no entry was lost:
// every local withdrawal and supply has its C000044 row, the cash totals of each register agree
// on both sides, and nothing is left queued.
//   CARGA_CAIXAS="1 2 4 8" CARGA_SEGUNDOS=20   (the benchmark's settings; the test runs 4 for 3 s)
#include "support/qstring_gtest.h"
#include "data/database.h"
#include "support/testdb.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace valdoria::cash {
namespace {

using testing::TestFolder;

// One checkout of a round: its operator code, its own folder and copy of the local database, the
// child process running the load program, and the count and latencies read back from its output.
// Each is held through a unique_ptr in the vector, so the QProcess and the folder keep their
// address while the vector grows.
struct Caixa {
    int operador = 0;
    TestFolder pasta;
    QString banco;
    std::unique_ptr<QProcess> processo = std::make_unique<QProcess>();
    int feitos = 0;
    std::vector<double> latencias;
};

// Zero-pads to six digits, e.g. 101 gives "000101", the form used for the register and operator
// codes in C000045 and C000044.
QString seis(int n) { return QString::number(n).rightJustified(6, QLatin1Char('0')); }

// Runs one statement with positional binds and returns the first column of the first row. A failed
// statement records a non-fatal gtest failure and returns an invalid QVariant, which later reads
// as 0 or empty. Statements without a result set, such as the update and delete below, also return
// an invalid QVariant.
QVariant valor(data::Database& db, const QString& sql, const QVariantList& p = {})
{
    QSqlQuery q(db.handle());
    q.prepare(sql);
    for (const QVariant& v : p)
        q.addBindValue(v);
    if (!q.exec()) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return {};
    }
    return q.next() ? q.value(0) : QVariant();
}

// Takes the vector by value, so the sort leaves the caller's order alone. The index is p times the
// size, truncated and clamped to the last element: with 10 values, p 0.99 gives 9.9, so index 9,
// and p 0.5 gives index 5, the upper of the two middle values. An empty vector gives 0.
double percentil(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// One round with `quantos` checkouts; returns movements per second.
void rodada(int quantos, double segundos)
{
    const testing::TestServer s = testing::testServer();
    data::Database servidor(QStringLiteral("carga_servidor"));
    // Without the server connection the round cannot be checked; ASSERT here returns from rodada,
    // and the test then stops on HasFailure.
    ASSERT_EQ(servidor.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), "");
    std::vector<std::unique_ptr<Caixa>> caixas;
    for (int i = 0; i < quantos; ++i) {
        auto c = std::make_unique<Caixa>();
        // Operators start at 101, so each process in the round writes under its own register code.
        c->operador = 101 + i;
        c->banco = testing::freshDatabase(testing::Template::LocalDemo, c->pasta, QStringLiteral("local.fdb"));
        // Gives this register a C000045 row with today's date and SITUACAO 1, inserting it when
        // missing. Its old C000044 rows are then deleted, so the counts after the run cover this
        // round only.
        valor(servidor, QStringLiteral("update or insert into C000045 (CODIGO, CODFUNCIONARIO, DATA, SITUACAO) "
                                       "values (?, ?, ?, 1) matching (CODIGO)"),
              {seis(c->operador), seis(c->operador), QDate::currentDate()});
        valor(servidor, QStringLiteral("delete from C000044 where CODCAIXA = ?"), {seis(c->operador)});
        caixas.push_back(std::move(c));
    }
    // The clock starts before any process is launched and is read only after every checkout has
    // been verified. The rate printed below is therefore over the whole round, including startup,
    // the final send and the checks.
    QElapsedTimer relogio;
    relogio.start();
    for (auto& c : caixas) {
        // The child's stderr passes straight to the test output; its stdout stays buffered for the
        // result line.
        c->processo->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Every process is started before any is waited on, so all checkouts run against the
        // server at the same time.
        c->processo->start(QStringLiteral(VALDORIA_CAIXA_CARGA),
                           {QStringLiteral("--local"), c->banco, QStringLiteral("--servidor"), s.connectionText(),
                            QStringLiteral("--senha"), s.password, QStringLiteral("--operador"), QString::number(c->operador),
                            QStringLiteral("--segundos"), QString::number(segundos), QStringLiteral("--pasta"), c->pasta.path()});
    }
    std::vector<double> todas;
    int total = 0;
    for (auto& c : caixas) {
        SCOPED_TRACE("caixa " + std::to_string(c->operador));
        // The wait allows the run's own length plus 120 s, for process startup and the final send
        // of queued entries.
        ASSERT_TRUE(c->processo->waitForFinished(int(segundos * 1000) + 120000));
        EXPECT_EQ(c->processo->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(c->processo->exitCode(), 0);
        // The line "FEITOS n PENDENTES p LATENCIAS a,b,..." splits into six parts: index 1 is the
        // count, 3 the entries still queued, and 5 the comma-separated latencies. A run with no
        // movement ends in an empty list that simplified() drops, leaving five parts, so it fails
        // below.
        const QStringList partes = QString::fromUtf8(c->processo->readAllStandardOutput()).simplified().split(QLatin1Char(' '));
        ASSERT_GE(partes.size(), 6) << partes.join(QLatin1Char(' ')).toStdString();
        c->feitos = partes.at(1).toInt();
        // PENDENTES must be 0: everything the run produced reached the server.
        EXPECT_EQ(partes.at(3), "0");
        for (const QString& l : partes.at(5).split(QLatin1Char(','), Qt::SkipEmptyParts))
            c->latencias.push_back(l.toDouble());
        todas.insert(todas.end(), c->latencias.begin(), c->latencias.end());
        total += c->feitos;

        // Each checkout gets its own connection name, since named Qt SQL connections share one
        // registry.
        data::Database local(QStringLiteral("carga_local_%1").arg(c->operador));
        ASSERT_EQ(local.open({c->banco, QStringLiteral("SYSDBA"), {}}), "");
        const QString caixa = seis(c->operador);
        EXPECT_GT(c->feitos, 0);
        // Every confirmed movement left exactly one local record and one server row, so no key
        // collided with another checkout and no entry was lost.
        EXPECT_EQ(valor(local, QStringLiteral("select count(*) from NAO_FISCAL where DESCRICAO in ('SANGRIA', 'SUPRIMENTO')")).toInt(),
                  c->feitos);
        EXPECT_EQ(valor(servidor, QStringLiteral("select count(*) from C000044 where CODCAIXA = ?"), {caixa}).toInt(), c->feitos);
        EXPECT_EQ(valor(local, QStringLiteral("select count(*) from LIVRO_CAIXA_PENDENTE")).toInt(), 0);
        // Compares, for one kind of movement, the local sum of VALOR with the server's sum in the
        // given column. Withdrawals are booked in SAIDA and supplies in ENTRADA. Both sums are
        // read as text and compared as doubles.
        const auto soma = [&](const char* descricao, const char* coluna) {
            const QString l = valor(local, QStringLiteral("select coalesce(sum(VALOR), 0) from NAO_FISCAL where DESCRICAO = ?"),
                                    {QString::fromLatin1(descricao)}).toString();
            const QString r = valor(servidor, QStringLiteral("select coalesce(sum(%1), 0) from C000044 where CODCAIXA = ?")
                                                  .arg(QString::fromLatin1(coluna)),
                                    {caixa}).toString();
            EXPECT_DOUBLE_EQ(l.toDouble(), r.toDouble()) << descricao;
        };
        soma("SANGRIA", "SAIDA");
        soma("SUPRIMENTO", "ENTRADA");
    }
    const double tempo = double(relogio.elapsed()) / 1000.0;
    std::printf("caixas %d: %d movimentos em %.1f s = %.1f/s; latência mediana %.1f ms, p99 %.1f ms\n", quantos, total,
                tempo, double(total) / tempo, percentil(todas, 0.5), percentil(todas, 0.99));
    std::fflush(stdout);
}

TEST(CargaDeCaixas, VariosCaixasNoMesmoServidorSemColisaoNemPerda)
{
    // Without a reachable test server the round cannot run, so the test is skipped rather than
    // failed.
    if (!testing::testServer().available())
        GTEST_SKIP() << "sem servidor Firebird de teste";
    // CARGA_CAIXAS is a space-separated list of round sizes, e.g. "1 2 4 8" runs four rounds in
    // turn. The default is a single round of 4 checkouts for 3 s.
    const QString quantos = qEnvironmentVariable("CARGA_CAIXAS", QStringLiteral("4"));
    const double segundos = qEnvironmentVariable("CARGA_SEGUNDOS", QStringLiteral("3")).toDouble();
    for (const QString& n : quantos.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        rodada(n.toInt(), segundos);
        // Stops after the first failing round, so one fault is not reported again by every larger
        // round.
        if (HasFailure())
            break;
    }
}

} // namespace
} // namespace valdoria::cash
