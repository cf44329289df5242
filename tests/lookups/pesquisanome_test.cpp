// The name search answers from the names kept in memory; the database's own full scan (the
// statement the search ran before) is the reference it must equal, query for query, also after the
// back office inserts, renames and deletes products.
#include "data/database.h"
#include "lookups/catalogo.h"
#include "lookups/modeloprodutos.h"
#include "lookups/tfrmproduto_consulta.h"
#include "support/testdb.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::lookups;
using valdoria::testing::Template;
using valdoria::testing::TestFolder;

namespace {

// Names chosen for what can go wrong: accents and case, letters that change length in upper case,
// the LIKE wildcards as plain characters, blanks at the end, equal names, an empty and a NULL name.
const char* const Nomes[] = {
    "ARROZ TIPO 1 5KG",        "Arroz Integral 1kg",       "ARROZ PARBOILIZADO",     "FEIJÃO CARIOCA 1KG",
    "feijão preto",            "AÇÚCAR CRISTAL 5KG",       "Açúcar refinado",        "CAFÉ TORRADO 500G",
    "café solúvel",            "PÃO DE FORMA",             "MAÇÃ GALA KG",           "ÓLEO DE SOJA 900ML",
    "ÁGUA MINERAL 500ML",      "ÁGUA COM GÁS",             "SABÃO EM PÓ 1KG",        "COCA-COLA LATA 350ML",
    "GUARANÁ LATA 350ML",      "CERVEJA LATA 350ML",       "DESCONTO 10% LEITE",     "LEITE_LONGA VIDA",
    "STRAßE BIER",             "ÆBLE CIDRA",               "SØRENSEN QUEIJO",        "Nº 5 PERFUME",
    "ITEM COM ESPAÇO FINAL   ", "PRODUTO REPETIDO",        "PRODUTO REPETIDO",       "ÇÕÊ",
    "",                        "x",
};

struct Caso {
    const char* nome;
    const char* texto;
};

const Caso Consultas[] = {
    {"frase_rara", "CAFE TORRADO 500"},   {"palavra_comum", "ARROZ"},      {"minusculas", "arroz"},
    {"sem_acentos", "acucar"},            {"com_acentos", "AÇÚCAR"},        {"acento_trocado", "cafè"},
    {"til", "PAO DE"},                    {"pct_prefixo", "%LATA 350"},     {"pct_meio", "COCA%350"},
    {"pct_sozinho", "%"},                 {"pct_literal", "10%"},           {"sublinhado", "LEITE_"},
    {"sublinhado_curinga", "P_O"},        {"uma_letra", "A"},               {"uma_letra_acento", "Ã"},
    {"vazia", ""},                        {"inexistente", "XYZW"},          {"barras", "7891000100103"},
    {"eszett", "STRASSE"},                {"eszett_proprio", "ß"},          {"ae", "AEBLE"},
    {"o_cortado", "SORENSEN"},            {"ordinal", "Nº"},                {"espaco_final", "FINAL  "},
    {"repetido", "REPETIDO"},             {"hifen", "COCA-"},               {"tudo", "%%"},
};

class PesquisaNomeTeste : public ::testing::Test {
protected:
    TestFolder pasta;
    data::Database db{QStringLiteral("balcao")};
    data::Database retaguarda{QStringLiteral("retaguarda")};
    std::unique_ptr<CatalogoProdutos> catalogo;
    int proximo = 1;

    void SetUp() override
    {
        data::ConnectionSettings c;
        c.database = valdoria::testing::freshDatabase(Template::LocalEmpty, pasta);
        ASSERT_EQ(db.open(c), "");
        ASSERT_EQ(retaguarda.open(c), "");
        for (const char* nome : Nomes)
            inserir(QString::fromUtf8(nome));
        inserir(std::nullopt, QStringLiteral("7891000100199"));
        // A product found by its barcode though its name says nothing of it.
        inserir(QStringLiteral("BISCOITO"), QStringLiteral("7891000100103"));
        catalogo = std::make_unique<CatalogoProdutos>(db);
    }

    // The back office writes through its own connection, as it does in the shop.
    bool executar(const QString& sql, const QVariantList& valores = {}, bool deveFuncionar = true)
    {
        QSqlQuery q(retaguarda.handle());
        q.prepare(sql);
        for (const QVariant& v : valores)
            q.addBindValue(v);
        const bool ok = q.exec();
        EXPECT_EQ(ok, deveFuncionar) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return ok;
    }

    int inserir(const std::optional<QString>& nome, const QString& barras = {})
    {
        const int codigo = proximo++;
        executar(QStringLiteral("INSERT INTO ESTOQUE (CODIGO, NOME, COD_BARRA, SITUACAO) VALUES (?, ?, ?, 'A')"),
                 {codigo, nome ? QVariant(*nome) : QVariant(QMetaType(QMetaType::QString)),
                  barras.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(barras)});
        return codigo;
    }

    // The database's own answer: every name compared inside the engine.
    std::vector<int> referencia(const QString& texto)
    {
        std::vector<int> codigos;
        QSqlQuery q(db.handle());
        q.prepare(QStringLiteral("SELECT CODIGO FROM ESTOQUE WHERE NOME COLLATE UNICODE_CI_AI LIKE ? "
                                 "OR COD_BARRA = ? ORDER BY NOME, CODIGO"));
        q.addBindValue(QStringLiteral("%") + texto + QStringLiteral("%"));
        q.addBindValue(texto);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        while (q.next())
            codigos.push_back(q.value(0).toInt());
        return codigos;
    }

    void conferirConsultas(const char* momento)
    {
        for (const Caso& c : Consultas) {
            const QString texto = QString::fromUtf8(c.texto);
            EXPECT_EQ(catalogo->codigosPorNome(texto), referencia(texto)) << momento << ": " << c.nome;
        }
    }
};

TEST_F(PesquisaNomeTeste, ConsultasIguaisAReferencia)
{
    conferirConsultas("catálogo inicial");
    // The table must be worth something: the queries find what they are about.
    EXPECT_EQ(referencia(QStringLiteral("acucar")).size(), 2u);
    EXPECT_EQ(referencia(QStringLiteral("%LATA 350")).size(), 3u);
    EXPECT_EQ(referencia(QStringLiteral("7891000100103")).size(), 1u);
}

// Every accented Latin letter, searched by its plain letter and by itself, in both cases.
TEST_F(PesquisaNomeTeste, LetrasAcentuadasComoOBanco)
{
    QStringList consultas;
    for (char16_t c = 0xC0; c <= 0x24F; ++c) {
        const QChar letra(c);
        if (!letra.isLetter())
            continue;
        inserir(QStringLiteral("Q") + letra + QStringLiteral("Q"));
        consultas << QStringLiteral("Q") + letra + QStringLiteral("Q") << QString(letra).toLower();
    }
    for (char c = 'A'; c <= 'Z'; ++c)
        consultas << QStringLiteral("Q%1Q").arg(QLatin1Char(c)) << QStringLiteral("q%1").arg(QLatin1Char(c)).toLower();
    for (const QString& texto : consultas)
        EXPECT_EQ(catalogo->codigosPorNome(texto), referencia(texto)) << texto.toStdString();
}

TEST_F(PesquisaNomeTeste, AcompanhaInclusoesRenomeacoesEExclusoes)
{
    conferirConsultas("antes");
    inserir(QStringLiteral("ARROZ NOVO ÁGUA"));
    executar(QStringLiteral("UPDATE ESTOQUE SET NOME = 'FEIJÃO QUE ERA ARROZ' WHERE CODIGO = 1"));
    executar(QStringLiteral("UPDATE ESTOQUE SET NOME = NULL WHERE CODIGO = 2"));
    executar(QStringLiteral("UPDATE ESTOQUE SET NOME = 'LATA 350 DE NOME' WHERE NOME IS NULL AND COD_BARRA IS NOT NULL"));
    executar(QStringLiteral("DELETE FROM ESTOQUE WHERE CODIGO = 3"));
    executar(QStringLiteral("UPDATE ESTOQUE SET CODIGO = 900 WHERE CODIGO = 4"));
    conferirConsultas("depois das mudanças");

    executar(QStringLiteral("UPDATE ESTOQUE SET PRECO_VENDA = 9.99, ESTOQUE = 3"));
    conferirConsultas("depois de preços");
}

// A load still running when the counter reads the names: the counter cannot see it yet, and must
// see it once it is committed, however long it ran. A load that is rolled back changes nothing,
// and a failed statement inside a load does not hide the rest of it.
TEST_F(PesquisaNomeTeste, CargaEmAndamentoAparecePoisDeConfirmada)
{
    ASSERT_EQ(catalogo->codigosPorNome(QStringLiteral("CARGA LONGA")), std::vector<int>{});
    {
        data::Transaction carga(retaguarda);
        ASSERT_TRUE(carga.active());
        const int novo = inserir(QStringLiteral("CARGA LONGA"));
        // The counter searches in the middle of the load (and reads the names again for it).
        catalogo = std::make_unique<CatalogoProdutos>(db);
        EXPECT_EQ(catalogo->codigosPorNome(QStringLiteral("CARGA LONGA")), std::vector<int>{});
        EXPECT_EQ(catalogo->codigosPorNome(QStringLiteral("ARROZ")), referencia(QStringLiteral("ARROZ")));
        ASSERT_TRUE(carga.commit());
        EXPECT_EQ(catalogo->codigosPorNome(QStringLiteral("CARGA LONGA")), std::vector<int>{novo});
    }
    {
        data::Transaction desfeita(retaguarda);
        inserir(QStringLiteral("CARGA DESFEITA"));
        catalogo->codigosPorNome(QStringLiteral("ARROZ"));
        desfeita.rollback();
    }
    EXPECT_EQ(catalogo->codigosPorNome(QStringLiteral("CARGA DESFEITA")), std::vector<int>{});
    {
        data::Transaction comErro(retaguarda);
        // The first statement of the load renames a product, then fails: it is undone, its change
        // row with it.
        executar(QStringLiteral("EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN "
                                "INSERT INTO ESTOQUE (CODIGO, NOME) VALUES (5000, 'DESFEITO'); X = 1 / 0; END"),
                 {}, false);
        const int depois = inserir(QStringLiteral("DEPOIS DO ERRO"));
        catalogo->codigosPorNome(QStringLiteral("ARROZ"));
        ASSERT_TRUE(comErro.commit());
        EXPECT_EQ(catalogo->codigosPorNome(QStringLiteral("DEPOIS DO ERRO")), std::vector<int>{depois});
    }
    conferirConsultas("depois das cargas");
}

// A long answer is read a page at a time: the window opens with the first page and the rest comes
// as the operator goes down the list; a product deleted in between is left out, not shown empty.
TEST_F(PesquisaNomeTeste, ListaLongaLidaAosPoucos)
{
    std::vector<int> codigos;
    for (int i = 0; i < 2 * ModeloProdutos::Pagina + 30; ++i)
        codigos.push_back(inserir(QStringLiteral("ITEM LONGO %1").arg(i, 4, 10, QLatin1Char('0'))));
    executar(QStringLiteral("DELETE FROM ESTOQUE WHERE CODIGO = ?"), {codigos[ModeloProdutos::Pagina + 5]});

    TfrmProduto_consulta janela(*catalogo, {});
    janela.show();
    QTest::keyClicks(janela.campoPesquisa(), QStringLiteral("item longo"));
    QTest::keyClick(janela.campoPesquisa(), Qt::Key_Return);
    QApplication::processEvents();
    const ModeloProdutos& linhas = janela.linhas();
    EXPECT_EQ(linhas.rowCount(), ModeloProdutos::Pagina);
    EXPECT_EQ(linhas.total(), 2 * ModeloProdutos::Pagina + 29);
    EXPECT_EQ(janela.grade()->currentIndex().row(), 0);

    for (int i = 0; i < 100 && janela.grade()->currentIndex().row() < linhas.total() - 1; ++i) {
        QTest::keyClick(janela.grade(), Qt::Key_PageDown);
        QApplication::processEvents();
    }
    ASSERT_EQ(linhas.rowCount(), 2 * ModeloProdutos::Pagina + 29);
    std::vector<int> listados;
    for (int l = 0; l < linhas.rowCount(); ++l)
        listados.push_back(linhas.produto(l).codigo);
    codigos.erase(codigos.begin() + ModeloProdutos::Pagina + 5);
    EXPECT_EQ(listados, codigos);

    // Enter takes the row the operator went down to.
    QTest::keyClick(janela.grade(), Qt::Key_Return);
    EXPECT_EQ(janela.codigoProduto(), codigos.back());
}

} // namespace
