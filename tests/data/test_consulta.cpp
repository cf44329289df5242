// The SQL helpers, the configuration records and the approximate tax on a real database.
#include "data/carregarconfiguracao.h"
#include "data/configuracaonfce.h"
#include "data/consulta.h"
#include "data/database.h"
#include "data/tributoaproximado.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::data;
using valdoria::testing::Template;
using valdoria::testing::TestFolder;

namespace {

// Each test gets its own copy of the demo database in a temporary folder, plus a ScriptedPrompts
// whose recorded texts the tests inspect.
class Demo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // open returns an empty string on success. A fatal failure inside SetUp stops gtest from
        // running the test body.
        ASSERT_EQ(db.open({valdoria::testing::freshDatabase(Template::LocalDemo, pasta)}), QString());
    }
    // Runs setup SQL directly on the handle rather than through the helpers under test, and
    // reports the statement text when it fails.
    void sql(const QString& texto)
    {
        QSqlQuery q(db.handle());
        ASSERT_TRUE(q.exec(texto)) << texto.toStdString();
    }
    // Members are built in declaration order and destroyed in reverse, so the folder holding the
    // database file outlives the connection.
    TestFolder pasta;
    Database db{QStringLiteral("demo")};
    ScriptedPrompts prompts;
};

} // namespace

TEST_F(Demo, AbrirTabelaReportsComponentAndSqlAndStaysClosed)
{
    Consulta q(db, QStringLiteral("qrTeste"));
    ASSERT_TRUE(abrirTabela(q, QStringLiteral("select * from ADM"), prompts));
    EXPECT_TRUE(q.aberta());
    // The misspelt select fails and leaves the query closed even though the previous call had
    // opened it. The message carries a bracketed function tag, the component name qrTeste and the
    // SQL.
    EXPECT_FALSE(abrirTabela(q, QStringLiteral("selec * from ADM"), prompts));
    EXPECT_FALSE(q.aberta());
    EXPECT_TRUE(prompts.lastText().startsWith(QStringLiteral(
        "[EFunções.abrirTabela]\r\n\r\nOcorreu um erro ao abrir a tabela.\r\nComponente: qrTeste\r\nSQL: selec * from ADM\r\n")));

    // executarSQLLocal reports under the component name qrTemp, and its message has no bracketed
    // tag.
    EXPECT_FALSE(executarSQLLocal(db, QStringLiteral("update NAO_EXISTE set X = 1"), {}, prompts));
    EXPECT_TRUE(prompts.lastText().startsWith(QStringLiteral(
        "Ocorreu um erro ao executar a sql\r\nComponente: qrTemp\r\nSQL: update NAO_EXISTE set X = 1\r\n")));
}

TEST_F(Demo, OutsideValuesStayValues)
{
    // A password typed as SQL matches nothing and changes nothing.
    Consulta q(db, QStringLiteral("query"));
    // The list values are bound to the ? placeholders. The quote-laden text is compared as a plain
    // value for info2, so no row matches.
    ASSERT_TRUE(abrirTabela(q, QStringLiteral("select * from adm where codigo = ? and info2 = ?"),
                            {1, QStringLiteral("' or '1'='1")}, prompts));
    EXPECT_FALSE(q.proximo());
    // The quote and semicolon are stored verbatim in info1, and the read-back below expects the
    // exact text with ADM still intact.
    ASSERT_TRUE(executarSQLLocal(db, QStringLiteral("update adm set info1 = ? where codigo = ?"),
                                 {QStringLiteral("O'BRIEN; DELETE FROM ADM"), 2}, prompts));
    ASSERT_TRUE(abrirTabela(q, QStringLiteral("select info1 from adm where codigo = 2"), prompts));
    ASSERT_TRUE(q.proximo());
    EXPECT_EQ(q.valor(0).toString(), QStringLiteral("O'BRIEN; DELETE FROM ADM"));
}

TEST_F(Demo, ConfigurationRecords)
{
    // The CNPJ is stored with punctuation, and empresa() is expected to return only its digits and
    // to expand CRT '2' into its full description. UF is not set here, yet RS is expected.
    sql(QStringLiteral("update EMITENTE set CNPJ = '12.345.678/0001-95', CRT = '2'"));
    // The expectations read TEF_PAYGO 2 as true and POS_PAGBANK -1 as false.
    sql(QStringLiteral("update CONFIG_PDV set TEF_PAYGO = 2, POS_PAGBANK = -1, VIAS_IMPRESSAO = 2"));
    // The BOLETO form is expected to land in none of the eight lists below, and each list keeps
    // exactly one entry.
    sql(QStringLiteral("insert into FORMAS_PAGAMENTO (IDPK, FORMA, TIPO) values (99, 'BOLETO', 'BOLETO')"));
    CarregarConfiguracao carregar(db, prompts);
    const TEmpresa empresa = carregar.empresa();
    EXPECT_EQ(empresa.CNPJ, QStringLiteral("12345678000195"));
    EXPECT_EQ(empresa.CRT, QStringLiteral("2 - SIMPLES NACIONAL - EXCESSO DE SUBLIMITE DA RECEITA BRUTA"));
    EXPECT_EQ(empresa.UF, QStringLiteral("RS"));
    const TConfigPDV config = carregar.configPDV();
    EXPECT_TRUE(config.TEF_PAYGO);
    EXPECT_FALSE(config.POS_PAGBANK);
    EXPECT_EQ(config.VIAS_IMPRESSAO, 2);
    EXPECT_TRUE(config.PosToken.isEmpty());
    const FormasPagamento formas = carregar.formasPagamento();
    for (const QStringList* lista : {&formas.FormasCartaoCredito, &formas.FormasCartaoDebito, &formas.FormasValeAlimentacao,
                                     &formas.FormasCheque, &formas.FormasConvenio, &formas.FormasCrediario,
                                     &formas.FormasDinheiro, &formas.FormasPix}) {
        EXPECT_EQ(lista->size(), 1);
        EXPECT_FALSE(lista->contains(QStringLiteral("BOLETO")));
    }
    // With no CONFIG_NUMARIX row the account reads as not configured. After inserting row 1 it is
    // configured and reports the QR width 300.
    EXPECT_FALSE(carregar.configNumarixConta().configurada);
    sql(QStringLiteral("insert into CONFIG_NUMARIX (CODIGO, USERNAME, LARGURA_QRCODE) values (1, 'loja', 300)"));
    const TConfigNumarixConta numarix = carregar.configNumarixConta();
    EXPECT_TRUE(numarix.configurada);
    EXPECT_EQ(numarix.largura_qrcode, 300);
    // None of the loads above raised a prompt.
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(Demo, ApproximateTaxByNcm)
{
    // Clearing IBPT leaves only the three rates inserted here.
    sql(QStringLiteral("delete from IBPT"));
    sql(QStringLiteral("insert into ESTOQUE (CODIGO, NOME, NCM) values (900001, 'REFRIGERANTE', '2202.10.00')"));
    sql(QStringLiteral("insert into ESTOQUE (CODIGO, NOME, NCM) values (900002, 'AGUA TONICA', '2202.99.00')"));
    sql(QStringLiteral("insert into ESTOQUE (CODIGO, NOME, NCM) values (900003, 'SEM NCM', '')"));
    sql(QStringLiteral("insert into ESTOQUE (CODIGO, NOME, NCM) values (900004, 'LEITE', '0401.10.10')"));
    sql(QStringLiteral("insert into IBPT (CODIGO, ALIQNAC, ALIQESTADUAL, ALIQMUNICIPAL) values ('22021000', 10, 18, 0)"));
    // Two rows share the prefix 2202: 22021000 has national 10 and 22029100 has national 5. The
    // municipal -1 is stored to check that negatives count as zero.
    sql(QStringLiteral("insert into IBPT (CODIGO, ALIQNAC, ALIQESTADUAL, ALIQMUNICIPAL) values ('22029100', 5, 12, -1)"));
    sql(QStringLiteral("insert into IBPT (CODIGO, ALIQNAC, ALIQESTADUAL, ALIQMUNICIPAL) values ('4011010', 3, 7, 0)"));
    TributoAproximado tributo(db);
    const Decimal cem = Decimal::fromInt(100);
    // The base is 100, so each result equals the rate. 2202.10.00 matches 22021000 exactly (state
    // 18, national 10). 2202.99.00 has no exact row and is expected to give 10. 0401.10.10 matches
    // '4011010' once its leading zero is dropped (7). An empty NCM or an unknown product gives 0.
    struct Caso { const char* nome; QString produto; TributoAproximado::Esfera esfera; const char* esperado; };
    const Caso casos[] = {
        {"exact ncm, state", QStringLiteral("900001"), TributoAproximado::Esfera::Estadual, "18"},
        {"exact ncm, national", QStringLiteral("900001"), TributoAproximado::Esfera::Nacional, "10"},
        {"prefix 2202 fallback", QStringLiteral("900002"), TributoAproximado::Esfera::Nacional, "10"},
        {"negative rate counts as zero", QStringLiteral("900001"), TributoAproximado::Esfera::Municipal, "0"},
        {"empty ncm", QStringLiteral("900003"), TributoAproximado::Esfera::Estadual, "0"},
        {"unknown product", QStringLiteral("123456789"), TributoAproximado::Esfera::Estadual, "0"},
        {"leading zero dropped", QStringLiteral("900004"), TributoAproximado::Esfera::Estadual, "7"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(tributo.calcular(c.esfera, c.produto, cem), *Decimal::parse(QLatin1String(c.esperado))) << c.nome;
}

TEST(NfceSettings, TokenIdAndDefaults)
{
    struct Caso { const char* valor; const char* esperado; };
    // The token id is padded to six digits. An empty text, a non-numeric text and all zeros become
    // 000001.
    for (const Caso& c : {Caso{"7", "000007"}, Caso{"", "000001"}, Caso{"abc", "000001"}, Caso{"000000", "000001"},
                          Caso{"123456", "123456"}})
        EXPECT_EQ(ConfiguracaoNFCe::formatarTokenID(QLatin1String(c.valor)), QLatin1String(c.esperado)) << c.valor;
    TestFolder pasta;
    IniFile ini(pasta.file(QStringLiteral("ValdoriaPDV.ini")));
    ini.writeString(QStringLiteral("Geral"), QStringLiteral("TokenID"), QStringLiteral("7"));
    // ler takes TokenID from the INI. The expectations also require default values for UF,
    // Ambiente, Salvar and Impressora, none of which the INI sets.
    const ConfiguracaoNFCe c = ConfiguracaoNFCe::ler(ini);
    EXPECT_EQ(c.TokenID, QStringLiteral("000007"));
    EXPECT_EQ(c.UF, QStringLiteral("RS"));
    EXPECT_EQ(c.Ambiente, 1);
    EXPECT_TRUE(c.Salvar);
    EXPECT_EQ(c.Impressora, QStringLiteral("PADRÃO"));
}
