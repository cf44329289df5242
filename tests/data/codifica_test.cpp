// Back-office code numbering on the real Firebird server: the cases of each table as a table of
// rows, two processes drawing from one table at the same time, and failures that leave nothing.
#include "support/qstring_gtest.h"
#include "data/codifica.h"
#include "data/database.h"
#include "support/testdb.h"

#include <QProcess>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace valdoria::data {
namespace {

// Runs only against the shared test Firebird server and is skipped otherwise; limpar also runs in
// SetUp, so rows left by an interrupted run do not raise the highest code the tests expect.
class CodificaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s = testing::testServer();
        if (!s.available())
            GTEST_SKIP() << "sem servidor Firebird de teste";
        ASSERT_EQ(db.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), "");
        limpar();
    }
    void TearDown() override
    {
        // After a skip or a failed open there is nothing to clean.
        if (db.isOpen())
            limpar();
    }
    // Rows this test adds are removed; the demo rows stay.
    void limpar()
    {
        // Removing the CODIFICA_INDEX and CODIFICA_CANCE rows of the four tables makes each test
        // start from a table with no stored counter and no released codes.
        for (const char* texto : {"delete from CODIFICA_INDEX where TABELA in ('C000006', 'C000045', 'C000049', 'C000074')",
                                "delete from CODIFICA_CANCE where TABELA in ('C000006', 'C000045', 'C000049', 'C000074')",
                                "delete from C000006 where CODIGO not in ('000001', '000002', '999999')",
                                "delete from C000045 where CODIGO = '000010'",
                                "delete from C000049 where CODIGO in ('000120', '0001305', '12345678901')",
                                "delete from C000074 where CODIGO = '2147483650'"})
            this->sql(QString::fromLatin1(texto));
    }
    // Binds values by position. A failed statement adds a non-fatal failure and gives an invalid
    // QVariant; a select gives its first row's first column, or an invalid QVariant when it
    // returns no rows.
    QVariant sql(const QString& texto, const QVariantList& p = {})
    {
        QSqlQuery q(db.handle());
        q.prepare(texto);
        for (const QVariant& v : p)
            q.addBindValue(v);
        if (!q.exec()) {
            ADD_FAILURE() << texto.toStdString() << ": " << q.lastError().text().toStdString();
            return {};
        }
        return q.isSelect() && q.next() ? q.value(0) : QVariant();
    }
    // Invalid when the table has no counter row yet, which the failure test relies on.
    QVariant indice(const char* tabela)
    {
        return sql(QStringLiteral("select CODIGO from CODIFICA_INDEX where TABELA = ?"), {QString::fromLatin1(tabela)});
    }

    testing::TestServer s;
    Database db{QStringLiteral("codifica")};
};

TEST_F(CodificaTest, CasosDasTabelas)
{
    sql(QStringLiteral("insert into C000006 (CODIGO) values ('000005')"));
    sql(QStringLiteral("insert into C000006 (CODIGO) values ('000041')"));
    sql(QStringLiteral("insert into C000006 (CODIGO) values ('ABC123')"));   // letters do not count
    sql(QStringLiteral("insert into C000045 (CODIGO) values ('000010')"));
    sql(QStringLiteral("insert into C000049 (CODIGO) values ('000120')"));
    sql(QStringLiteral("insert into C000049 (CODIGO) values ('0001305')"));   // counts by its first six: 130
    sql(QStringLiteral("insert into C000049 (CODIGO) values ('12345678901')"));  // 11 characters: ignored
    sql(QStringLiteral("insert into C000074 (CODIGO) values ('2147483650')"));   // beyond INTEGER

    struct Caso {
        const char* nome;
        const char* preparo;     // SQL run first, or nullptr
        const char* tabela;
        const char* campo;
        int tamanho;
        const char* codigo;
    };
    // The starting rows in C000006 are 000001, 000002, 999999, 000005, 000041 and ABC123, so the
    // first draw is 41 + 1. Later rows see the counter left by the one before, and the width-2 row
    // shows 122 + 1 kept as 123. C000049 counts 000120 as 120 and 0001305 as 130, giving 131.
    // C000074's 2147483650 is above the 32-bit maximum of 2147483647.
    const Caso casos[] = {
        {"primeiro uso: maior código + 1, sem o reservado 999999", nullptr, "c000006", "codigo", 6, "000042"},
        {"depois, o índice", nullptr, "C000006", "CODIGO", 6, "000043"},
        {"código liberado e livre", "insert into CODIFICA_CANCE (TABELA, CODIGO) values ('C000006', 7)", "C000006", "CODIGO", 6, "000007"},
        {"liberado mas usado de novo: pula para o índice",
         "insert into CODIFICA_CANCE (TABELA, CODIGO) values ('C000006', 5)", "C000006", "CODIGO", 6, "000044"},
        {"número maior que a largura não é cortado", "update CODIFICA_INDEX set CODIGO = 122 where TABELA = 'C000006'",
         "C000006", "CODIGO", 2, "123"},
        {"C000049 pelos seis primeiros, sem os de 11", nullptr, "C000049", "CODIGO", 6, "000131"},
        {"C000045 sem o 000099", nullptr, "C000045", "CODIGO", 6, "000011"},
        {"dez dígitos", nullptr, "C000074", "CODIGO", 10, "2147483651"},
        {"dez dígitos, do índice", nullptr, "C000074", "CODIGO", 10, "2147483652"},
    };
    Codifica codifica(db);
    // The cases share one Codifica and run in order, because each depends on the counter and
    // released codes left by the ones before.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.preparo)
            sql(QString::fromLatin1(c.preparo));
        const auto codigo = codifica.gerarCodigo(QString::fromLatin1(c.tabela), QString::fromLatin1(c.campo), c.tamanho);
        // ASSERT ends the loop on the first failure, since every later expectation would be off.
        ASSERT_TRUE(codigo) << codigo.erro.toStdString();
        EXPECT_EQ(*codigo, QString::fromLatin1(c.codigo));
    }
    // Both released codes are gone: the free 7 through its draw and the taken 5 through being
    // skipped.
    EXPECT_EQ(sql(QStringLiteral("select count(*) from CODIFICA_CANCE where TABELA = 'C000006'")).toInt(), 0);
    // The counter holds the last code handed out, including the 64-bit value for C000074.
    EXPECT_EQ(indice("C000006").toLongLong(), 123);
    EXPECT_EQ(indice("C000074").toLongLong(), 2147483652LL);
}

TEST_F(CodificaTest, FalhasNaoDeixamLinhaNoIndice)
{
    Codifica codifica(db);
    // A code without letters that is not a number: the highest code cannot be computed.
    sql(QStringLiteral("insert into C000006 (CODIGO) values ('12-3')"));
    // A failed draw returns false and carries a message naming the failing step; no counter row is
    // left behind.
    auto r = codifica.gerarCodigo(QStringLiteral("C000006"), QStringLiteral("CODIGO"), 6);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.erro.startsWith(QStringLiteral("Erro ao gerar código, favor entrar em contato com o suporte.\r\n"
                                                  "Função: _get_codigo_max_slow\r\nMensagem original: ")))
        << r.erro.toStdString();
    EXPECT_FALSE(indice("C000006").isValid());

    // Names that are not the database's own never reach a statement.
    for (const auto& [tabela, campo] : {std::pair{"C000006; delete from C000006", "CODIGO"}, std::pair{"C000006", "CODIGO\" from x"},
                                        std::pair{"NAO_EXISTE", "CODIGO"}, std::pair{"C000006", "NAO_EXISTE"}}) {
        // Each pair either adds extra SQL text to a name or names something that does not exist;
        // every one must return false.
        r = codifica.gerarCodigo(QString::fromLatin1(tabela), QString::fromLatin1(campo), 6);
        EXPECT_FALSE(r) << tabela << " " << campo;
    }
    // There is no counter row for any of the names, including those beginning with C000006.
    EXPECT_EQ(sql(QStringLiteral("select count(*) from CODIFICA_INDEX where TABELA starting with 'C000006' or TABELA = 'NAO_EXISTE'")).toInt(), 0);
    // These are the three rows limpar keeps plus '12-3': the name carrying a delete removed
    // nothing.
    EXPECT_EQ(sql(QStringLiteral("select count(*) from C000006")).toInt(), 4);
}

// Both helper processes are started before either is waited on, so their 200 draws each overlap on
// C000006; each process prints one code per line.
TEST_F(CodificaTest, DoisProcessosTiramDuzentosCadaSemRepetir)
{
    std::vector<std::unique_ptr<QProcess>> processos;
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(QStringLiteral(VALDORIA_CODIFICA_CARGA),
                 {QStringLiteral("--servidor"), s.connectionText(), QStringLiteral("--senha"), s.password,
                  QStringLiteral("--tabela"), QStringLiteral("C000006"), QStringLiteral("--campo"), QStringLiteral("CODIGO"),
                  QStringLiteral("--tamanho"), QStringLiteral("6"), QStringLiteral("--quantos"), QStringLiteral("200")});
        processos.push_back(std::move(p));
    }
    QSet<QString> codigos;
    int total = 0;
    for (auto& p : processos) {
        ASSERT_TRUE(p->waitForFinished(180000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        // Splitting on the trailing newline leaves an empty last piece, which is skipped here.
        for (const QByteArray& l : p->readAllStandardOutput().split('\n')) {
            if (l.isEmpty())
                continue;
            codigos.insert(QString::fromLatin1(l));
            ++total;
        }
    }
    EXPECT_EQ(total, 400);
    // A set as large as the count means no code went to both processes.
    EXPECT_EQ(codigos.size(), 400);
    // The demo's highest operator code is 000002 (999999 is reserved): 3 to 402, none skipped.
    EXPECT_TRUE(codigos.contains(QStringLiteral("000003")));
    EXPECT_TRUE(codigos.contains(QStringLiteral("000402")));
    EXPECT_EQ(indice("C000006").toLongLong(), 402);
}

} // namespace
} // namespace valdoria::data
