// Building both databases from the scripts compiled into the program.
#include "data/database.h"
#include "data/schema.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace valdoria::data;
using valdoria::testing::TestFolder;

namespace {

int contar(Database& db, const QString& sql)
{
    QSqlQuery q(db.handle());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace

TEST(Schema, LocalFromNothingThenAgainAppliesNothing)
{
    TestFolder pasta;
    const QString arquivo = pasta.file(QStringLiteral("DATPDV.FDB"));
    SchemaInstaller instalador(DatabaseKind::Local);
    ASSERT_EQ(instalador.create(arquivo, QStringLiteral("SYSDBA"), {}, false), QString());
    // Creating over an existing file is refused rather than mixing two schemas.
    EXPECT_FALSE(instalador.create(arquivo, QStringLiteral("SYSDBA"), {}, false).isEmpty());

    Database db(QStringLiteral("schema-test"));
    ASSERT_EQ(db.open({arquivo}), QString());
    QStringList aplicados;
    EXPECT_EQ(instalador.applyPending(db, &aplicados), QString());
    EXPECT_TRUE(aplicados.isEmpty());
    EXPECT_EQ(contar(db, QStringLiteral("select count(*) from ESQUEMA_SCRIPTS")), instalador.scripts().size());

    // Every local table the checkout works with exists.
    const QStringList tabelas = db.tableNames();
    for (const char* t : {"CONFIG", "CONFIG_PDV", "EMITENTE", "FORMAS_PAGAMENTO", "CONFIG_NUMARIX", "ADM",
                          "CUPOM_TEMP", "CUPOM_ITEM_TEMP", "ESTOQUE", "GRADE_PRODUTO", "PRODUTO_TABELA",
                          "TABELA_PRECOS", "GRUPO_REGIAO", "VARIACAO_PRECO_VENDA", "CUPOM", "CUPOM_ITEM",
                          "CUPOM_FORMA", "CUPOM_CONSUMIDOR", "CUPOM_CREDIARIO", "EMITE_CONTIGENCIA",
                          "NAO_FISCAL", "NFCE", "NFCEITENS", "BENEFICIO_FISCAL", "TAB_CEST", "CUPOM_TEF",
                          "CUPOM_NUMARIX", "CLIENTE", "VEICULOS", "VENDEDORES", "DAV", "POSTO_CONFIG",
                          "POSTO_BICO", "POSTO_BICO_MOVIMENTO", "POSTO_ABASTECIMENTO", "ESTOQUE_INDICE",
                          "VERSOES", "IBPT", "REDUCAOZ", "REDUCAOZ_TOTAL_PARCIAL", "L000003", "PENDENTE",
                          "NFCE_INUTILIZACAO", "CODIFICA_INDEX", "CODIFICA_CANCE"})
        EXPECT_TRUE(tabelas.contains(QLatin1String(t), Qt::CaseInsensitive)) << t;
}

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
