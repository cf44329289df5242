// Update scripts shipped in the "sql" folder.
#include "data/atualizarbanco.h"
#include "data/database.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::data;
using valdoria::testing::Template;
using valdoria::testing::TestFolder;

namespace {

// Each test gets an empty local database from the LocalEmpty template and an sql folder in the
// same test folder for the scripts.
class Updates : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(db.open({valdoria::testing::freshDatabase(Template::LocalEmpty, pasta)}), QString());
        QDir(pasta.path()).mkpath(QStringLiteral("sql"));
    }
    // Writes the text as UTF-8 into sql/<nome>, failing the test if the file cannot be created.
    void escrever(const QString& nome, const QString& conteudo)
    {
        QFile f(sql(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo.toUtf8());
    }
    // With no name this is the sql folder itself, the path executar hands to AtualizarBanco.
    QString sql(const QString& nome = {}) const { return pasta.file(QStringLiteral("sql/") + nome); }
    // Returns the names recorded in versoes, sorted; tests expect them lower-cased.
    QStringList versoes()
    {
        QSqlQuery q(db.handle());
        q.exec(QStringLiteral("select arquivosql from versoes order by arquivosql"));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // Creates a new AtualizarBanco on each call, with the splash callback collecting its progress
    // texts; the returned string is empty unless start-up must stop.
    QString executar()
    {
        AtualizarBanco a(db, prompts, [this](const QString& t) { splash << t; });
        return a.executar(sql());
    }

    TestFolder pasta;
    Database db{QStringLiteral("update-test")};
    ScriptedPrompts prompts;
    QStringList splash;
};

} // namespace

// Lines are glued with no separator ("X" then "ADD" gives "XADD"). A statement ends at a ';',
// which it keeps, or at a blank line, which adds none. Runs of blanks become one, and the ends are
// trimmed.
TEST(UpdateStatements, LinesJoinWithoutSeparatorUntilSemicolonOrBlank)
{
    struct Caso { const char* nome; QString texto; QStringList esperado; };
    const Caso casos[] = {
        {"one per line", QStringLiteral("CREATE TABLE A (X INTEGER);\nCREATE TABLE B (Y INTEGER);\n"),
         {QStringLiteral("CREATE TABLE A (X INTEGER);"), QStringLiteral("CREATE TABLE B (Y INTEGER);")}},
        {"split lines glue", QStringLiteral("ALTER TABLE X\nADD Y INTEGER;"), {QStringLiteral("ALTER TABLE XADD Y INTEGER;")}},
        {"blank line ends", QStringLiteral("UPDATE A SET X = 1\n\nUPDATE A SET X = 2;"),
         {QStringLiteral("UPDATE A SET X = 1"), QStringLiteral("UPDATE A SET X = 2;")}},
        {"blanks squeezed", QStringLiteral("  UPDATE   A    SET X  = 1;  "), {QStringLiteral("UPDATE A SET X = 1;")}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(AtualizarBanco::comandos(c.texto), c.esperado) << c.nome;
}

// An empty sql folder gives no error, no progress text and no prompt.
TEST_F(Updates, NoScriptsDoesNothing)
{
    EXPECT_EQ(executar(), QString());
    EXPECT_TRUE(splash.isEmpty());
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(Updates, PlainNameOrderRecordedAndDeleted)
{
    // scDAT10 sorts before scDAT9: the table must exist before the column is added.
    escrever(QStringLiteral("scDAT10.sql"), QStringLiteral("CREATE TABLE T_UPD (A INTEGER);\n"));
    escrever(QStringLiteral("scDAT9.sql"), QStringLiteral("ALTER TABLE T_UPD ADD B INTEGER;\n"));
    // Both files are recorded lower-cased and deleted, the progress text keeps the file's own
    // case, and selecting A and B proves the ALTER ran after the CREATE.
    EXPECT_EQ(executar(), QString());
    EXPECT_EQ(versoes(), (QStringList{QStringLiteral("scdat10.sql"), QStringLiteral("scdat9.sql")}));
    EXPECT_FALSE(QFile::exists(sql(QStringLiteral("scDAT10.sql"))));
    EXPECT_FALSE(QFile::exists(sql(QStringLiteral("scDAT9.sql"))));
    EXPECT_TRUE(splash.contains(QStringLiteral("Aplicando atualização \"scDAT10.sql\" Aguarde...")));
    QSqlQuery q(db.handle());
    EXPECT_TRUE(q.exec(QStringLiteral("select A, B from T_UPD")));
}

// The record is found for "scDAT1.sql" despite the case difference, so its failing text is never
// run; the file is still deleted.
TEST_F(Updates, AlreadyAppliedIsSkippedButDeleted)
{
    QSqlQuery(db.handle()).exec(QStringLiteral("insert into versoes (arquivosql, data, hora) values ('scdat1.sql', '01-Jan-2026', '10:00')"));
    escrever(QStringLiteral("scDAT1.sql"), QStringLiteral("this would fail;\n"));
    EXPECT_EQ(executar(), QString());
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_FALSE(QFile::exists(sql(QStringLiteral("scDAT1.sql"))));
}

// scDAT2 fails: scDAT1 stays applied, recorded and deleted, while scDAT2 and scDAT3 stay on disk.
// One prompt quotes the failing statement and names the file, and executar still returns empty, so
// start-up goes on.
TEST_F(Updates, FailureStopsAndKeepsTheRestForNextStart)
{
    escrever(QStringLiteral("scDAT1.sql"), QStringLiteral("CREATE TABLE T_OK (A INTEGER);\n"));
    escrever(QStringLiteral("scDAT2.sql"), QStringLiteral("CREATE TABLEX T_BAD (A INTEGER);\n"));
    escrever(QStringLiteral("scDAT3.sql"), QStringLiteral("CREATE TABLE T_LATER (A INTEGER);\n"));
    EXPECT_EQ(executar(), QString());
    EXPECT_EQ(versoes(), QStringList{QStringLiteral("scdat1.sql")});
    EXPECT_FALSE(QFile::exists(sql(QStringLiteral("scDAT1.sql"))));
    EXPECT_TRUE(QFile::exists(sql(QStringLiteral("scDAT2.sql"))));
    EXPECT_TRUE(QFile::exists(sql(QStringLiteral("scDAT3.sql"))));
    ASSERT_EQ(prompts.shown().size(), 1u);
    const QString texto = prompts.lastText();
    EXPECT_TRUE(texto.startsWith(QStringLiteral("Atenção, não foi possível aplicar todas as alterações do banco de dados.\r\rMensagem nativa: \r\"CREATE TABLEX T_BAD (A INTEGER);\"\r\r")));
    EXPECT_TRUE(texto.endsWith(QStringLiteral("\rAtualização: \"scDAT2.sql\"")));
}

// sql.sql is run without a versoes row and is deleted despite its broken second statement; the
// table from its first statement exists, and the prompt names the file upper-cased.
TEST_F(Updates, SqlSqlRunsWithoutRecordAndIsDeletedEvenOnError)
{
    escrever(QStringLiteral("sql.sql"), QStringLiteral("CREATE TABLE T_SQL (A INTEGER);\nbroken statement;\n"));
    EXPECT_EQ(executar(), QString());
    EXPECT_TRUE(versoes().isEmpty());
    EXPECT_FALSE(QFile::exists(sql(QStringLiteral("sql.sql"))));
    EXPECT_TRUE(prompts.lastText().endsWith(QStringLiteral("Atualização: \"SQL.SQL\"")));
    QSqlQuery q(db.handle());
    EXPECT_TRUE(q.exec(QStringLiteral("select A from T_SQL")));
}

// Without the versoes table executar returns an error, the first prompt warns of it, and the
// script is kept.
TEST_F(Updates, MissingVersionsTableWarnsThenFailsStartUp)
{
    QSqlQuery drop(db.handle());
    ASSERT_TRUE(drop.exec(QStringLiteral("drop table versoes"))) << drop.lastError().text().toStdString();
    escrever(QStringLiteral("scDAT1.sql"), QStringLiteral("CREATE TABLE T_X (A INTEGER);\n"));
    EXPECT_FALSE(executar().isEmpty()) << prompts.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(prompts.texts().first(), QStringLiteral("Atenção, Tabela de Versões não encontrada no banco de dados."));
    EXPECT_TRUE(QFile::exists(sql(QStringLiteral("scDAT1.sql"))));
}

// The checkout's update scripts on a back-office database: refused before any runs, the files stay
// and the database gets neither the scripts' objects nor the VERSOES rows.
TEST_F(Updates, BancoDaRetaguardaERecusado)
{
    // Uses its own back-office database from the ServerEmpty template and an AtualizarBanco
    // without a splash callback; the fixture's db plays no part.
    Database base(QStringLiteral("update-base"));
    const QString arquivo = valdoria::testing::freshDatabase(Template::ServerEmpty, pasta, QStringLiteral("BASE.FDB"));
    ASSERT_EQ(base.open({arquivo}), QString());
    escrever(QStringLiteral("scDAT1.sql"), QStringLiteral("CREATE SEQUENCE GEN_ATUALIZACAO;\n"));
    escrever(QStringLiteral("sql.sql"), QStringLiteral("CREATE TABLE T_SQL (A INTEGER);\n"));

    AtualizarBanco atualizar(base, prompts);
    // The refusal comes back as the return value naming the file, and no prompt is shown.
    EXPECT_EQ(atualizar.executar(sql()),
              QStringLiteral("O banco de dados %1 é um banco de RETAGUARDA e não recebe as atualizações de PDV. "
                             "Nenhuma alteração foi feita nele.")
                  .arg(arquivo));
    EXPECT_TRUE(prompts.shown().empty()) << prompts.lastText().toStdString();
    EXPECT_TRUE(QFile::exists(sql(QStringLiteral("scDAT1.sql"))));
    EXPECT_TRUE(QFile::exists(sql(QStringLiteral("sql.sql"))));
    const QStringList tabelas = base.tableNames();
    EXPECT_FALSE(tabelas.contains(QStringLiteral("T_SQL"), Qt::CaseInsensitive));
    EXPECT_FALSE(tabelas.contains(QStringLiteral("VERSOES"), Qt::CaseInsensitive));
    QSqlQuery q(base.handle());
    // Firebird lists sequences in rdb$generators, so a zero count shows the CREATE SEQUENCE script
    // never ran.
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from rdb$generators where rdb$generator_name = 'GEN_ATUALIZACAO'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
}
