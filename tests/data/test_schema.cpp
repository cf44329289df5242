// Building both databases from the scripts compiled into the program.
#include "data/database.h"
#include "data/schema.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace valdoria::data;
using valdoria::testing::TestFolder;

namespace {

// Runs a single-value query and returns its first column as an int, or -1 when no row comes back.
// A failed exec is only a non-fatal expectation carrying the SQL text, so the test goes on and the
// -1 then fails whatever comparison the caller makes with it.
int contar(Database& db, const QString& sql)
{
    QSqlQuery q(db.handle());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace

// Right after creation nothing may be pending: the row count of ESQUEMA_SCRIPTS has to equal the
// number of compiled scripts, so creation recorded as many scripts as the installer carries.
TEST(Schema, LocalFromNothingThenAgainAppliesNothing)
{
    TestFolder pasta;
    const QString arquivo = pasta.file(QStringLiteral("DATPDV.FDB"));
    SchemaInstaller instalador(DatabaseKind::Local);
    // These calls report success with an empty QString and failure with a message, which is why
    // the second identical call is expected to return non-empty text.
    ASSERT_EQ(instalador.create(arquivo, QStringLiteral("SYSDBA"), {}, false), QString());
    // Creating over an existing file is refused rather than mixing two schemas.
    EXPECT_FALSE(instalador.create(arquivo, QStringLiteral("SYSDBA"), {}, false).isEmpty());

    Database db(QStringLiteral("schema-test"));
    ASSERT_EQ(db.open({arquivo}), QString());
    QStringList aplicados;
    // aplicados receives the names of the scripts run; it must stay empty here because creation
    // left nothing pending.
    EXPECT_EQ(instalador.applyPending(db, &aplicados), QString());
    EXPECT_TRUE(aplicados.isEmpty());
    EXPECT_EQ(contar(db, QStringLiteral("select count(*) from ESQUEMA_SCRIPTS")), instalador.scripts().size());

    // Every local table the checkout works with exists.
    const QStringList tabelas = db.tableNames();
    // Names are looked up without regard to case, so the check does not rest on how tableNames()
    // spells them; the streamed name tells which table is absent.
    for (const char* t : {"CONFIG", "CONFIG_PDV", "EMITENTE", "FORMAS_PAGAMENTO", "CONFIG_NUMARIX", "ADM",
                          "CUPOM_TEMP", "CUPOM_ITEM_TEMP", "ESTOQUE", "GRADE_PRODUTO", "PRODUTO_TABELA",
                          "TABELA_PRECOS", "GRUPO_REGIAO", "VARIACAO_PRECO_VENDA", "CUPOM", "CUPOM_ITEM",
                          "CUPOM_FORMA", "CUPOM_CONSUMIDOR", "CUPOM_CREDIARIO", "EMITE_CONTIGENCIA",
                          "NAO_FISCAL", "NFCE", "NFCEITENS", "BENEFICIO_FISCAL", "TAB_CEST", "CUPOM_TEF",
                          "CUPOM_NUMARIX", "CLIENTE", "VEICULOS", "VENDEDORES", "DAV", "POSTO_CONFIG",
                          "POSTO_BICO", "POSTO_BICO_MOVIMENTO", "POSTO_ABASTECIMENTO", "ESTOQUE_INDICE",
                          "VERSOES", "IBPT", "REDUCAOZ", "REDUCAOZ_TOTAL_PARCIAL", "L000003", "PENDENTE",
                          "NFCE_INUTILIZACAO", "CODIFICA_INDEX", "CODIFICA_CANCE", "CUPOM_PAGAMENTO_TEMP"})
        EXPECT_TRUE(tabelas.contains(QLatin1String(t), Qt::CaseInsensitive)) << t;
}

// Most counts are lower bounds, so growing the demo data keeps the test passing. The exact ones
// (eight distinct payment TIPO values, one closed CONFIG row with CODIGO 0, one ADM row, one
// CONFIG_PDV row) pin rows the demo relies on.
TEST(Schema, DemoDataCoversWhatTheDemoNeeds)
{
    TestFolder pasta;
    const QString local = valdoria::testing::freshDatabase(valdoria::testing::Template::LocalDemo, pasta);
    Database db(QStringLiteral("demo-test"));
    ASSERT_EQ(db.open({local}), QString());
    EXPECT_GE(contar(db, QStringLiteral("select count(*) from ESTOQUE")), 60);
    EXPECT_EQ(contar(db, QStringLiteral("select count(distinct TIPO) from FORMAS_PAGAMENTO")), 8);
    EXPECT_EQ(contar(db, QStringLiteral("select count(*) from CONFIG where CODIGO = 0 and CAIXA_SITUACAO = 'FECHADO'")), 1);
    EXPECT_EQ(contar(db, QStringLiteral("select count(*) from ADM where INFO1 = 'MESTRE_1'")), 1);
    EXPECT_GE(contar(db, QStringLiteral("select count(*) from ESTOQUE where POSTO_PRODUTO_ANP is not null")), 1);
    EXPECT_GE(contar(db, QStringLiteral("select count(*) from GRADE_PRODUTO")), 2);
    EXPECT_EQ(contar(db, QStringLiteral("select count(*) from CONFIG_PDV")), 1);

    // The server template goes into the same TestFolder as the local one and is opened through a
    // second Database with its own connection name.
    const QString servidor = valdoria::testing::freshDatabase(valdoria::testing::Template::ServerDemo, pasta);
    Database base(QStringLiteral("demo-base"));
    ASSERT_EQ(base.open({servidor}), QString());
    EXPECT_GE(contar(base, QStringLiteral("select count(*) from C000025")), 60);
    EXPECT_GE(contar(base, QStringLiteral("select count(*) from C000007")), 3);
    EXPECT_EQ(contar(base, QStringLiteral("select count(*) from C000001")), 1);
}

TEST(Schema, ServerFromNothing)
{
    TestFolder pasta;
    const QString arquivo = pasta.file(QStringLiteral("BASE.FDB"));
    // Same creation as in the local test, but through a temporary installer of the server kind and
    // with the last flag set to true; the table list below is the server kind's.
    ASSERT_EQ(SchemaInstaller(DatabaseKind::Server).create(arquivo, QStringLiteral("SYSDBA"), {}, true), QString());
    Database db(QStringLiteral("server-test"));
    ASSERT_EQ(db.open({arquivo}), QString());
    const QStringList tabelas = db.tableNames();
    for (const char* t : {"C000000", "C000001", "C000004", "C000007", "C000008", "C000025", "C000030", "C000032",
                          "C000041", "C000042", "C000044", "C000045", "C000049", "C000050", "C000051", "C000053",
                          "C000074", "C000075", "C000079", "R000001", "R000002", "R000003", "CODIFICA_INDEX",
                          "CODIFICA_CANCE"})
        EXPECT_TRUE(tabelas.contains(QLatin1String(t), Qt::CaseInsensitive)) << t;
}

namespace {

// What a schema script could have added: user tables, counters and the record of applied scripts.
QStringList retrato(Database& db)
{
    // Builds a snapshot that any script would change: user relations, user generators and applied
    // script names. Each section is sorted and closed by a "--" marker, so an entry cannot move
    // from one section to another unnoticed. coalesce treats a null system flag as a user object,
    // and trim removes the padding Firebird leaves on these fixed-width names.
    QStringList out;
    for (const QString& sql : {QStringLiteral("select trim(rdb$relation_name) from rdb$relations "
                                              "where coalesce(rdb$system_flag, 0) = 0 order by 1"),
                               QStringLiteral("select trim(rdb$generator_name) from rdb$generators "
                                              "where coalesce(rdb$system_flag, 0) = 0 order by 1"),
                               QStringLiteral("select arquivo from ESQUEMA_SCRIPTS order by 1")}) {
        QSqlQuery q(db.handle());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next())
            out << q.value(0).toString();
        out << QStringLiteral("--");
    }
    return out;
}

// ASSERT_TRUE inside a void helper ends only this helper on failure, not the calling test; the SQL
// text is streamed into the failure message.
void executar(Database& db, const QString& sql)
{
    QSqlQuery q(db.handle());
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
}

// Reads the kind marker. A missing TIPO_BANCO table and an empty one both give an empty string,
// since a failed exec and an absent row take the same branch.
QString tipoGravado(Database& db)
{
    QSqlQuery q(db.handle());
    return q.exec(QStringLiteral("select TIPO from TIPO_BANCO")) && q.next() ? q.value(0).toString() : QString();
}

// One row of the parameter table below: the template to start from, the kind of scripts to apply,
// whether to strip the marker first, and the two kind names the refusal message must contain.
struct CasoTipo {
    // Used as the suffix of the generated test name, so it must stay a valid identifier.
    const char* nome;
    valdoria::testing::Template banco;
    DatabaseKind scripts;
    bool semMarca;       // the database predates the kind marker
    // Kind name the message gives to the database, "PDV" or "RETAGUARDA".
    QString tipoBanco;
    // Kind name the message gives to the scripts being refused.
    QString tipoScripts;
};

class TipoBanco : public ::testing::TestWithParam<CasoTipo> {};

} // namespace

// A wrong path in the ini must not turn a back-office database into half a checkout database (or
// the reverse): the scripts are refused before anything is written.
TEST_P(TipoBanco, ScriptsDoOutroTipoSaoRecusadosSemAlterarNada)
{
    const CasoTipo& caso = GetParam();
    TestFolder pasta;
    const QString arquivo = valdoria::testing::freshDatabase(caso.banco, pasta);
    Database db(QStringLiteral("tipo-test"));
    ASSERT_EQ(db.open({arquivo}), QString());
    // With TIPO_BANCO dropped, the refusal cannot come from the marker, yet the expected message
    // is the same as with it.
    if (caso.semMarca)
        executar(db, QStringLiteral("drop table TIPO_BANCO"));
    // Taken before any installer call, so the final comparison covers both applyPending and
    // loadDemo.
    const QStringList antes = retrato(db);

    // A multi-argument arg() fills %1, %2 and %3 in one pass, so a path that itself contains a
    // percent sequence is not substituted again.
    const QString esperado = QStringLiteral("O banco de dados %1 é um banco de %2 e não recebe as atualizações de %3. "
                                            "Nenhuma alteração foi feita nele.")
                                 .arg(arquivo, caso.tipoBanco, caso.tipoScripts);
    SchemaInstaller instalador(caso.scripts);
    QStringList aplicados;
    EXPECT_EQ(instalador.applyPending(db, &aplicados), esperado);
    EXPECT_TRUE(aplicados.isEmpty());
    // loadDemo must be refused with the very same message as applyPending.
    EXPECT_EQ(instalador.loadDemo(db), esperado);
    EXPECT_EQ(retrato(db), antes);
}

// The name generator turns each case's nome into the test name, e.g.
// Tabela/TipoBanco.ScriptsDoOutroTipoSaoRecusadosSemAlterarNada/pdvNaRetaguarda.
INSTANTIATE_TEST_SUITE_P(
    Tabela, TipoBanco,
    ::testing::Values(
        CasoTipo{"pdvNaRetaguarda", valdoria::testing::Template::ServerDemo, DatabaseKind::Local, false,
                 QStringLiteral("RETAGUARDA"), QStringLiteral("PDV")},
        CasoTipo{"pdvNaRetaguardaSemMarca", valdoria::testing::Template::ServerEmpty, DatabaseKind::Local, true,
                 QStringLiteral("RETAGUARDA"), QStringLiteral("PDV")},
        CasoTipo{"retaguardaNoPdv", valdoria::testing::Template::LocalDemo, DatabaseKind::Server, false,
                 QStringLiteral("PDV"), QStringLiteral("RETAGUARDA")},
        CasoTipo{"retaguardaNoPdvSemMarca", valdoria::testing::Template::LocalEmpty, DatabaseKind::Server, true,
                 QStringLiteral("PDV"), QStringLiteral("RETAGUARDA")}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(Schema, TemplatesGuardamOTipo)
{
    using valdoria::testing::Template;
    TestFolder pasta;
    for (const auto& [modelo, tipo] : {std::pair{Template::LocalEmpty, "PDV"}, std::pair{Template::LocalDemo, "PDV"},
                                       std::pair{Template::ServerEmpty, "RETAGUARDA"},
                                       std::pair{Template::ServerDemo, "RETAGUARDA"}}) {
        Database db(QStringLiteral("tipo-modelo"));
        // The file name carries the enum's integer value, so the four templates get four distinct
        // files in the one folder.
        ASSERT_EQ(db.open({valdoria::testing::freshDatabase(modelo, pasta, QStringLiteral("M%1.FDB").arg(int(modelo)))}),
                  QString());
        EXPECT_EQ(tipoGravado(db), QLatin1String(tipo));
    }
}

// A checkout database from before the marker gets it from its next update, and keeps its data.
TEST(Schema, PdvSemMarcaRecebeAMarca)
{
    TestFolder pasta;
    Database db(QStringLiteral("tipo-antigo"));
    ASSERT_EQ(db.open({valdoria::testing::freshDatabase(valdoria::testing::Template::LocalDemo, pasta)}), QString());
    executar(db, QStringLiteral("drop table TIPO_BANCO"));
    // Removing its record makes 0006_tipo_banco.sql pending again, so it is expected to be the
    // only script applied.
    executar(db, QStringLiteral("delete from ESQUEMA_SCRIPTS where ARQUIVO = '0006_tipo_banco.sql'"));
    const int produtos = contar(db, QStringLiteral("select count(*) from ESTOQUE"));

    QStringList aplicados;
    ASSERT_EQ(SchemaInstaller(DatabaseKind::Local).applyPending(db, &aplicados), QString());
    EXPECT_EQ(aplicados, QStringList{QStringLiteral("0006_tipo_banco.sql")});
    EXPECT_EQ(tipoGravado(db), QStringLiteral("PDV"));
    // The same product count as before the update shows the script added the marker without
    // touching ESTOQUE.
    EXPECT_EQ(contar(db, QStringLiteral("select count(*) from ESTOQUE")), produtos);
}

// Tables of both kinds and no marker: no way to tell, so no script runs.
TEST(Schema, TabelasDosDoisTiposSemMarcaSaoRecusadas)
{
    TestFolder pasta;
    const QString arquivo = valdoria::testing::freshDatabase(valdoria::testing::Template::LocalEmpty, pasta);
    Database db(QStringLiteral("tipo-misto"));
    ASSERT_EQ(db.open({arquivo}), QString());
    executar(db, QStringLiteral("drop table TIPO_BANCO"));
    // C000044 is one of the server tables listed in ServerFromNothing. Added to a local database
    // with no marker, it leaves tables of both kinds present.
    executar(db, QStringLiteral("create table C000044 (CODIGO VARCHAR(10))"));
    const QStringList antes = retrato(db);
    // Both installer kinds must refuse with the same message, and the snapshot must stay
    // unchanged.
    for (const DatabaseKind tipo : {DatabaseKind::Local, DatabaseKind::Server})
        EXPECT_EQ(SchemaInstaller(tipo).applyPending(db),
                  QStringLiteral("O banco de dados %1 tem tabelas de PDV e de RETAGUARDA: não é possível saber de que "
                                 "tipo ele é. Nenhuma alteração foi feita nele.")
                      .arg(arquivo));
    EXPECT_EQ(retrato(db), antes);
}
