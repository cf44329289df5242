/*
 * Tests the product lookup. interpretarCodigo is checked against a table of scanned codes. The
 * TfrmProduto_consulta and TfrmPequisaTabela dialogs are driven against a fresh LocalDemo
 * database, through a CatalogoProdutos built on it. PesquisaTeste opens the database in SetUp and
 * builds the catalogue only after the open succeeded, so every fixture test starts from the same
 * data set. NomesNaLista reuses that fixture and adds a parameter for the second column. The
 * dialogs are read through their grid's model and driven with simulated key presses, so results
 * follow the operator's keyboard paths.
 */
#include "data/database.h"
#include "lookups/catalogo.h"
#include "lookups/tfrmpequisatabela.h"
#include "lookups/tfrmproduto_consulta.h"
#include "support/testdb.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::lookups;
using valdoria::testing::Template;
using valdoria::testing::TestFolder;

namespace {

// Reads one cell as text through the model behind the dialog's grid; row and column are model
// coordinates.
QString celula(const TfrmProduto_consulta& janela, int linha, int coluna)
{
    const QAbstractItemModel* m = janela.grade()->model();
    return m->data(m->index(linha, coluna)).toString();
}

// One scanned code and the result expected from it. pesaveis and tamanho go straight to
// interpretarCodigo, and when ilegivel is true only that flag is compared.
struct CasoCodigo {
    const char* entrada;
    bool pesaveis;
    int tamanho;
    const char* texto;
    const char* preco;   // empty: no price
    bool ilegivel;
};

class InterpretarTeste : public ::testing::TestWithParam<CasoCodigo> {};

TEST_P(InterpretarTeste, CodigosInternosEEtiquetas)
{
    const CasoCodigo& c = GetParam();
    const CodigoInterpretado r = interpretarCodigo(QString::fromLatin1(c.entrada), c.pesaveis, c.tamanho);
    // The unreadable flag is compared in every case; text and price are checked only when it is
    // false, hence the early return.
    EXPECT_EQ(r.etiquetaIlegivel, c.ilegivel);
    if (c.ilegivel)
        return;
    EXPECT_EQ(r.texto.toStdString(), c.texto);
    // An empty preco string means the result must carry no label price; otherwise the expected
    // value is parsed with the same Decimal type, so the comparison is exact.
    if (*c.preco) {
        EXPECT_EQ(r.precoEtiqueta, Decimal::parse(QString::fromLatin1(c.preco)));
    } else {
        EXPECT_FALSE(r.precoEtiqueta);
    }
}

// The same input "2012300012345" gives "0123" with price 12.34 at tamanho 4, the whole code when
// pesaveis is false, and "012" with no price at tamanho 3. Tamanho 5 and 6 give "01234" and
// "012345". A 5-character input is kept as typed, and letters in a 13-character input make it
// unreadable.
INSTANTIATE_TEST_SUITE_P(Casos, InterpretarTeste, ::testing::Values(
    CasoCodigo{"7891000100103", true, 4, "7891000100103", "", false},
    CasoCodigo{"2999912345678", true, 4, "1234567", "", false},
    CasoCodigo{"2999900001234", true, 4, "0000123", "", false},
    CasoCodigo{"2012300012345", true, 4, "0123", "12.34", false},
    CasoCodigo{"2012300012345", false, 4, "2012300012345", "", false},
    CasoCodigo{"2012340012345", true, 5, "01234", "12.34", false},
    CasoCodigo{"2012345012345", true, 6, "012345", "12.34", false},
    CasoCodigo{"2012300012345", true, 3, "012", "", false},
    CasoCodigo{"2000000012345", true, 4, "1", "12.34", false},
    CasoCodigo{"20123", true, 4, "20123", "", false},
    CasoCodigo{"20123ABCDEFGH", true, 4, "", "", true}));

class PesquisaTeste : public ::testing::Test {
protected:
    TestFolder pasta;
    data::Database db{QStringLiteral("pesquisa")};
    std::unique_ptr<CatalogoProdutos> catalogo;

    void SetUp() override
    {
        data::ConnectionSettings c;
        c.database = valdoria::testing::freshDatabase(Template::LocalDemo, pasta);
        // open returns an empty string on success. The fatal assert ends SetUp here, so the
        // catalogue is never built on a database that did not open.
        ASSERT_EQ(db.open(c), "");
        // catalogo is declared after db, so it is destroyed before the database it was built on.
        catalogo = std::make_unique<CatalogoProdutos>(db);
    }
};

TEST_F(PesquisaTeste, InativoPorCodigoNaoApareceMasPorNomeSim)
{
    TfrmProduto_consulta janela(*catalogo, {});
    // The test expects no rows for this code but two for the name search below, ordered with
    // 001012 before 007007.
    janela.LocalizarProduto("7899912000436");
    EXPECT_EQ(janela.grade()->model()->rowCount(), 0);
    janela.LocalizarProduto("achocolatado");
    EXPECT_EQ(janela.grade()->model()->rowCount(), 2);
    EXPECT_EQ(celula(janela, 0, 0), "001012");
    EXPECT_EQ(celula(janela, 1, 0), "007007");
}

TEST_F(PesquisaTeste, ColunaReferenciaTamanhoCor)
{
    // The first option value, 2, selects the second column. The test expects it headed
    // "Ref/Tam/Cor" and showing its parts joined by slashes.
    TfrmProduto_consulta janela(*catalogo, {2, false, 4, false});
    janela.LocalizarProduto("BONE ABA");
    ASSERT_EQ(janela.grade()->model()->rowCount(), 1);
    EXPECT_EQ(janela.grade()->model()->headerData(1, Qt::Horizontal).toString(), "Ref/Tam/Cor");
    EXPECT_EQ(celula(janela, 0, 1), "REF-005003//AZUL");
}

TEST_F(PesquisaTeste, EnterEscolheEscCancela)
{
    {
        // The third argument runs the search at construction, so the grid already holds rows
        // before any key is pressed.
        TfrmProduto_consulta janela(*catalogo, {}, "refrigerante");
        janela.show();
        ASSERT_GE(janela.grade()->model()->rowCount(), 3);
        // Return on the grid accepts the dialog with the current row, which starts on the first
        // row by name: text "002001" and number 2001.
        QTest::keyClick(janela.grade(), Qt::Key_Return);
        EXPECT_EQ(janela.result(), QDialog::Accepted);
        EXPECT_EQ(janela.codigoEscolhido().toStdString(), "002001");   // first by name
        EXPECT_EQ(janela.codigoProduto(), 2001);
    }
    TfrmProduto_consulta janela(*catalogo, {}, "refrigerante");
    janela.show();
    // Escape on the grid only moves focus back and leaves the dialog open; a second Escape in the
    // search field cancels it, leaving codigoProduto at -1.
    QTest::keyClick(janela.grade(), Qt::Key_Escape);   // back to the search field
    EXPECT_TRUE(janela.isVisible());
    QTest::keyClick(janela.campoPesquisa(), Qt::Key_Escape);
    EXPECT_EQ(janela.codigoProduto(), -1);
}

TEST_F(PesquisaTeste, TabelaPadraoDevolveVazio)
{
    // Product 1001 lists two price tables, the default "PADRÃO" first. Return on it yields an
    // empty code, row 1 yields "000001", and Escape yields empty even with a row selected.
    TfrmPequisaTabela padrao(*catalogo, 1001);
    ASSERT_EQ(padrao.lista()->rowCount(), 2);
    EXPECT_EQ(padrao.lista()->item(0, 1)->text().toStdString(), "PADRÃO");
    QTest::keyClick(&padrao, Qt::Key_Return);
    EXPECT_TRUE(padrao.tabelaEscolhida().isEmpty());

    TfrmPequisaTabela atacado(*catalogo, 1001);
    atacado.lista()->selectRow(1);
    QTest::keyClick(&atacado, Qt::Key_Return);
    EXPECT_EQ(atacado.tabelaEscolhida(), "000001");

    TfrmPequisaTabela cancelado(*catalogo, 1001);
    cancelado.lista()->selectRow(1);
    QTest::keyClick(&cancelado, Qt::Key_Escape);
    EXPECT_TRUE(cancelado.tabelaEscolhida().isEmpty());
}

// The list is read by the names: whatever the other columns hold, every name fits the "Produto"
// column and that column lies within the list, on a window of the checkout's size.
struct CasoNomes {
    const char* nome;
    const char* pesquisa;
    int segundaColuna;   // COLUNA_CONSULTA_PRODUTOS
};

// Combines the PesquisaTeste fixture with a CasoNomes parameter, so each case gets its own fresh
// database.
class NomesNaLista : public PesquisaTeste, public ::testing::WithParamInterface<CasoNomes> {};

TEST_P(NomesNaLista, ColunaProdutoMostraOsNomesInteiros)
{
    const CasoNomes& c = GetParam();
    TfrmProduto_consulta janela(*catalogo, {c.segundaColuna, false, 4, false});
    janela.show();
    QTest::keyClicks(janela.campoPesquisa(), QString::fromLatin1(c.pesquisa));
    QTest::keyClick(janela.campoPesquisa(), Qt::Key_Return);
    QApplication::processEvents();

    QTableView* grade = janela.grade();
    ASSERT_GE(grade->model()->rowCount(), 2);
    EXPECT_EQ(janela.width(), 1024);
    EXPECT_EQ(grade->model()->headerData(2, Qt::Horizontal).toString(), "Produto");
    const QFontMetrics fm(grade->font());
    for (int linha = 0; linha < grade->model()->rowCount(); ++linha) {
        const QString nome = celula(janela, linha, 2);
        EXPECT_FALSE(nome.isEmpty());
        // Strictly greater: the column must be wider than each name's advance in the grid font, so
        // no name is cut.
        EXPECT_GT(grade->columnWidth(2), fm.horizontalAdvance(nome)) << nome.toStdString();
    }
    // The Produto column's right edge must lie inside the viewport, so it shows without horizontal
    // scrolling.
    EXPECT_LE(grade->columnViewportPosition(2) + grade->columnWidth(2), grade->viewport()->width());
}

// Each instance is named after CasoNomes::nome, which must therefore be a valid test name made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Pesquisas, NomesNaLista, ::testing::Values(
    CasoNomes{"Refrigerantes", "refrigerante", 0},
    CasoNomes{"ParteDoNome", "%LATA", 2},
    CasoNomes{"ComReferencia", "achocolatado", 1}),
    [](const auto& i) { return std::string(i.param.nome); });

} // namespace
