#include "data/database.h"
#include "fiscal/codigos.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::fiscal;
using valdoria::testing::TestFolder;

namespace {

const OrigemCodigo origem{"12345678000190", "1", "NFCE", "001"};

TEST(Codigos, LayoutDosCodigos)
{
    EXPECT_EQ(codigoCupom(origem, "123"), "12345678000190" "01NFCE001000000000123");
    EXPECT_EQ(codigoCupom(origem, "123").size(), 35);
    EXPECT_EQ(codigoCupomItem(origem, "123", 7), "12345678000190" "01NFCE001000000000123007");
    EXPECT_EQ(codigoNaoFiscalItem(origem, "45", 2), "12345678000190" "01NFCE00100000000045N002");
    // A short CNPJ is zero-filled; a code that does not start with 16 zeros is left alone.
    EXPECT_EQ(codigoCupom({"345678000190", "12"}, "9"), "00345678000190" "12NFCE001000000000009");
    EXPECT_EQ(ajustarCodigo("000000000000001XNFCE", origem), "000000000000001XNFCE");
}

// The rate's code of an item is looked up in the data module's table (item entry writes it as
// COD_TOTALIZADOR; see the sale tests); this is the table the program starts with.
TEST(Codigos, TabelaDeAliquotasPadrao)
{
    const auto tabela = tabelaAliquotasPadrao();
    ASSERT_EQ(tabela.size(), 5u);
    EXPECT_EQ(tabela.front().codigo, "01T0017");
    EXPECT_EQ(tabela.back().codigo, "05T0000");
}

class CodigoNaoFiscal : public ::testing::Test {
protected:
    void SetUp() override
    {
        data::ConnectionSettings banco;
        banco.database = valdoria::testing::freshDatabase(valdoria::testing::Template::LocalEmpty, dir);
        ASSERT_EQ(db.open(banco), "");
    }
    void inserir(const QString& codigo)
    {
        QSqlQuery q(db.handle());
        q.prepare("INSERT INTO NAO_FISCAL (CODIGO) VALUES (:codigo)");
        q.bindValue(":codigo", codigo);
        ASSERT_TRUE(q.exec());
    }
    TestFolder dir;
    data::Database db{"codigos"};
    ScriptedPrompts prompts;
};

TEST_F(CodigoNaoFiscal, ComecaEmUmESegueOMaior)
{
    EXPECT_EQ(proximoCodigoNaoFiscal(db, origem, prompts), "12345678000190" "01NFCE001000000000001");
    inserir(codigoCupom(origem, "7"));
    inserir(codigoCupom(origem, "12"));
    // Rows ending in "N" hold no control number.
    inserir(codigoCupom(origem, "00000000099N"));
    EXPECT_EQ(proximoCodigoNaoFiscal(db, origem, prompts), "12345678000190" "01NFCE001000000000013");
    EXPECT_TRUE(prompts.shown().empty());
}

TEST(CodigoNaoFiscalSemBanco, ErroMostradoESemCodigo)
{
    data::Database fechado("fechado");
    ScriptedPrompts prompts;
    EXPECT_EQ(proximoCodigoNaoFiscal(fechado, origem, prompts), std::nullopt);
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_TRUE(prompts.lastText().startsWith("[getCodigoNaoFiscal]\r\n"));
}

} // namespace
