// "Consulta de Preço" with the counter's own product lookup, and its stock window, on the demo
// catalogue.
#include "ambiente.h"

#include "counter/localizador.h"
#include "lookups/catalogo.h"
#include "lookups/precoconsulta.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::counter;
using valdoria::testing::AmbienteVenda;

namespace {

// Members are built in declaration order. The environment, hooks, catalogue and localizador
// therefore all exist before the window, whose lookup lambda calls consultarPreco on localizador.
struct Consulta {
    AmbienteVenda amb;
    GanchosVenda ganchos = amb.ganchos();
    lookups::CatalogoProdutos catalogo{amb.modulo->conexao()};
    // The code length 4 is the same one the sale lookup tests pass, so consultation finds products
    // through the same localizador setup as the counter.
    LocalizadorProduto localizador{catalogo, amb.ctx.ConfigPDV, 4, amb.prompts, ganchos};
    lookups::TfrmPreco_consulta janela{[this](const QString& e) { return consultarPreco(localizador, e); },
                                       amb.modulo->conexao(), false};

    Consulta() { janela.pausaNaoEncontrado = 0; }

    void consultar(const QString& texto)
    {
        janela.ed_produto()->setText(texto);
        janela.consultar();
    }
    // Returns the five visible fields in the order that CasoConsulta::tela lists them. A hidden
    // promotion label reads as "-", so a hidden label never compares equal to an empty one.
    QStringList tela() const
    {
        return {janela.ed_produto()->text(), janela.lb_nome()->text(), janela.lb_preco()->text(),
                janela.lb_promocao()->isHidden() ? QStringLiteral("-") : janela.lb_promocao()->text(),
                janela.lb_titulo()->text()};
    }
};

struct CasoConsulta {
    const char* nome;
    const char* entrada;
    const char* preparo;          // SQL run first, or nullptr
    std::vector<const char*> tela; // product field, name, price, promotion line, title
};

class ConsultaDePreco : public ::testing::TestWithParam<CasoConsulta> {};

TEST_P(ConsultaDePreco, MostraOQueOCaixaCobraria)
{
    const CasoConsulta& c = GetParam();
    Consulta k;
    // The preparation SQL runs before the consultation so that it sees the changed row, for
    // example product 1002 set to SITUACAO '1' in the Inativo case.
    if (c.preparo)
        ASSERT_TRUE(k.amb.executar(QString::fromLatin1(c.preparo)));
    k.consultar(QString::fromUtf8(c.entrada));
    QStringList esperada;
    for (const char* t : c.tela)
        esperada << QString::fromUtf8(t);
    EXPECT_EQ(k.tela(), esperada);
    // In every case the consultation must show no prompt. On failure, the shown texts are printed
    // joined by '|'.
    EXPECT_TRUE(k.amb.prompts.shown().empty()) << k.amb.prompts.texts().join(QLatin1Char('|')).toStdString();
}

// The barcode case shows the internal code 1001 in the field rather than the typed barcode.
// Inactive and unknown products both leave the field and the name empty and show the price as
// "---".
INSTANTIATE_TEST_SUITE_P(Produtos, ConsultaDePreco, ::testing::Values(
    CasoConsulta{"PorCodigoDeBarras", "7899912000016", nullptr,
                 {"1001", "ARROZ BRANCO TIPO 1 5KG", "27,90", "-", "Consulta de produto"}},
    CasoConsulta{"EmPromocao", "1004", nullptr,
                 {"1004", "CAFE TORRADO E MOIDO 500G", "15,90", "Produto em Promoção!", "Consulta de produto"}},
    CasoConsulta{"Inativo", "1002", "update ESTOQUE set SITUACAO = '1' where CODIGO = 1002",
                 {"", "", "---", "-", "Consulta de produto"}},
    CasoConsulta{"Inexistente", "7890000000000", nullptr, {"", "", "---", "-", "Consulta de produto"}}),
    [](const auto& i) { return std::string(i.param.nome); });

// "No" at the stock warning ends the consultation silently: the window keeps what it showed.
TEST(ConsultaDePreco, NaoNoAvisoDeEstoqueDeixaATelaComoEstava)
{
    Consulta k;
    // With the warning on and product 1003 set to stock 0, the second consultation meets the stock
    // question. The first consultation, of 1001, fills the screen that must survive it.
    k.amb.ctx.ConfigPDV.AVISAR_PROD_SEM_ESTOQUE = true;
    ASSERT_TRUE(k.amb.executar(QStringLiteral("update ESTOQUE set ESTOQUE = 0 where CODIGO = 1003")));
    k.consultar(QStringLiteral("1001"));
    const QStringList antes = k.tela();
    // The No answer is queued before the consultation that asks.
    k.amb.prompts.answerNo();
    k.consultar(QStringLiteral("1003"));
    ASSERT_EQ(k.amb.prompts.shown().size(), 1u);
    EXPECT_EQ(k.amb.prompts.lastText(), QStringLiteral("O estoque do produto está menor ou igual a 0. Deseja Continuar?"));
    QStringList depois = k.tela();
    depois[0] = antes[0];   // the typed text is the operator's
    EXPECT_EQ(depois, antes);
    // The field keeps 1003 as typed, while the name, price, promotion and title keep the values
    // shown for 1001.
    EXPECT_EQ(k.janela.ed_produto()->text(), QStringLiteral("1003"));
}

// The stock window: stock less the valid lines of coupons the back office has not taken yet.
// Cancelled lines never left the shelf; exported coupons are in the stock figure already.
TEST(JanelaDeEstoque, EstoqueMenosVendidoNaoExportado)
{
    Consulta k;
    EXPECT_TRUE(k.janela.textoEstoque().isEmpty());   // nothing shown yet: no stock window
    ASSERT_TRUE(k.amb.executar(QStringLiteral("update ESTOQUE set ESTOQUE = 5 where CODIGO = 1001")));
    ASSERT_TRUE(k.amb.executar(QStringLiteral("update CONFIG set CARGA_DATA = '13/12/2026', CARGA_HORA = '08:30:00'")));
    // These are lines of product 1001 with ESTOQUE at 5. Only the valid lines of the unexported
    // coupons C1 and C3 count: 5 − (2 + 0,5) = 2,5, shown as "2,50 UN".
    struct Linha { const char* cupom; int ex; const char* qtde; int cancelado; };
    const Linha linhas[] = {
        {"C1", 0, "2", 0},   // sold
        {"C1", 0, "1", 1},   // cancelled line
        {"C2", 1, "4", 0},   // exported: already in ESTOQUE
        {"C3", 0, "0.5", 0}, // sold
    };
    int n = 0;
    for (const Linha& l : linhas) {
        // "update or insert … matching (CODIGO)" lets C1 appear twice without a duplicate row. Its
        // result is not asserted; only the item insert is.
        k.amb.executar(QStringLiteral("update or insert into CUPOM (CODIGO, NUMERO, EX, CANCELADO) values (?, ?, ?, 0) matching (CODIGO)"),
                       {QString::fromLatin1(l.cupom), QString::fromLatin1(l.cupom), l.ex});
        // ++n gives both the item code (I1 to I4) and the ITEM column.
        ASSERT_TRUE(k.amb.executar(QStringLiteral("insert into CUPOM_ITEM (CODIGO, COD_CUPOM, ITEM, COD_PRODUTO, QTDE, CANCELADO) "
                                                  "values (?, ?, ?, 1001, ?, ?)"),
                                   {QStringLiteral("I%1").arg(++n), QString::fromLatin1(l.cupom), n, QString::fromLatin1(l.qtde),
                                    l.cancelado}));
    }
    k.consultar(QStringLiteral("1001"));
    EXPECT_EQ(k.janela.textoEstoque(), QStringLiteral("2,50 UN"));
    // textoAtualizacaoCarga builds its text from the CARGA_DATA and CARGA_HORA values set in
    // CONFIG above.
    EXPECT_EQ(lookups::textoAtualizacaoCarga(k.amb.modulo->conexao()), QStringLiteral("Atualizado em: 13/12/2026 às 08:30:00"));
}

} // namespace
