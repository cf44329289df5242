/*
 * Drives the TFrmVenda sale window with real key events and reads back what the operator would
 * see: the display line, totals, item count, grid rows, focus, prompt texts and layout sizes.
 * TelaVendaTeste holds the environment and the window. Each test first changes ConfigPDV, ini
 * limits or queued answers on amb, then calls abrir to build and show the window, then uses
 * digitar to type an entry followed by Return. When an entry opens a modal lookup, the test queues
 * a zero-time timer beforehand so it can act inside the dialog, because digitar only returns once
 * that dialog closes.
 */
#include "ambiente.h"

#include "counter/tfrmvenda.h"
#include "data/carregarconfiguracao.h"
#include "lookups/tfrmproduto_consulta.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::counter;
using valdoria::testing::AmbienteVenda;

namespace {

class TelaVendaTeste : public ::testing::Test {
protected:
    AmbienteVenda amb;
    std::unique_ptr<TFrmVenda> tela;

    // The window takes its services and hooks when it is built, so any configuration on amb has to
    // be done before this call. The processEvents call lets the check queued by show run before
    // the test goes on.
    void abrir(GanchosVenda ganchos)
    {
        tela = std::make_unique<TFrmVenda>(amb.servicos(), std::move(ganchos));
        tela->show();
        QApplication::processEvents();   // the recovery check runs right after the show
    }

    // Typing goes through real key events, so the field's character filter applies. Return then
    // submits the entry as the operator would. When the entry opens a modal dialog, this call
    // returns only after the dialog closes.
    void digitar(const QString& texto)
    {
        QTest::keyClicks(tela->ed_produto(), texto);
        QTest::keyClick(tela->ed_produto(), Qt::Key_Return);
    }
};

TEST_F(TelaVendaTeste, ItensPeloTecladoAtualizamCupomETotais)
{
    abrir(amb.ganchos());
    EXPECT_EQ(tela->lb_produto()->text(), "C A I X A    L I V R E");
    EXPECT_EQ(tela->iconeVisivel(), 1);

    // The expected total is 3 × 8,49 + 27,90 + 12,34 = 25,47 + 27,90 + 12,34 = 65,71. The display
    // shows the last item's name, and the field is emptied after each registration.
    digitar("3*7899912000023");
    digitar("7899912000016");
    digitar("2010100012345");
    EXPECT_EQ(tela->lb_total()->text(), "R$ 65,71");
    EXPECT_EQ(tela->lb_itens()->text(), "003");
    EXPECT_EQ(tela->grid()->model()->rowCount(), 3);
    EXPECT_EQ(tela->lb_produto()->text(), "BANANA PRATA");
    EXPECT_EQ(tela->iconeVisivel(), 3);
    EXPECT_TRUE(tela->ed_produto()->text().isEmpty());

    // Characters a code or a name never carries are swallowed.
    QTest::keyClicks(tela->ed_produto(), "12#!3");
    EXPECT_EQ(tela->ed_produto()->text(), "123");
    tela->ed_produto()->clear();

    // An unknown code is not registered. The display and the prompt both say so, and the typed
    // code stays selected so the next typing replaces it.
    digitar("7890000000000");
    EXPECT_EQ(tela->lb_produto()->text().toStdString(), "PRODUTO NÃO ENCONTRADO!");
    EXPECT_EQ(amb.prompts.lastText().toStdString(),
              "ATENÇÃO!\r\rProduto \"NÃO ENCONTRADO\".\r\rPor favor, verifique pois ele não foi incluído na venda.");
    EXPECT_EQ(tela->ed_produto()->selectedText(), "7890000000000");

    // The grab is saved as a picture for inspection; only its size is checked.
    const QImage imagem = tela->grab().toImage();
    imagem.save("/tmp/tfrmvenda.png");
    EXPECT_EQ(imagem.size(), QSize(1024, 768));
}

TEST_F(TelaVendaTeste, VariosResultadosAbremAPesquisaDeProdutos)
{
    abrir(amb.ganchos());
    bool segundoEnterIgnorado = false;
    // The zero-time timer fires inside the modal lookup's own event loop, since digitar does not
    // return while the dialog is open. The lambda drives the dialog from there.
    QTimer::singleShot(0, [&] {
        auto* janela = qobject_cast<lookups::TfrmProduto_consulta*>(QApplication::activeModalWidget());
        ASSERT_NE(janela, nullptr);
        EXPECT_GE(janela->grade()->model()->rowCount(), 2);
        // A second Enter in the product field while the lookup runs starts nothing.
        QTest::keyClick(tela->ed_produto(), Qt::Key_Return);
        // If the grid is still empty right after that Enter, no second entry started while the
        // lookup was open.
        segundoEnterIgnorado = tela->grid()->model()->rowCount() == 0;
        // Down from the first row and then Return picks the second row of the list.
        QTest::keyClick(janela->grade(), Qt::Key_Down);
        QTest::keyClick(janela->grade(), Qt::Key_Return);
    });
    digitar("refrigerante");
    EXPECT_TRUE(segundoEnterIgnorado);
    ASSERT_EQ(tela->grid()->model()->rowCount(), 1);
    // The list is sorted by name: the second row is the cola can.
    EXPECT_EQ(tela->lb_produto()->text(), "REFRIGERANTE COLA LATA 350ML");

    // In the second search, Escape closes the dialog. The grid and the display must stay as the
    // first pick left them.
    QTimer::singleShot(0, [&] {
        auto* janela = QApplication::activeModalWidget();
        ASSERT_NE(janela, nullptr);
        QTest::keyClick(janela, Qt::Key_Escape);
    });
    digitar("refrigerante");
    EXPECT_EQ(tela->grid()->model()->rowCount(), 1);   // cancelled: nothing shown, nothing added
    EXPECT_EQ(tela->lb_produto()->text(), "REFRIGERANTE COLA LATA 350ML");
}

TEST_F(TelaVendaTeste, EditoresComSupervisorETotalDigitado)
{
    amb.ctx.ConfigPDV.ALTERAR_UNITARIO = true;
    amb.ctx.ConfigPDV.ALTERAR_QUANTIDADE = true;
    // Both editors are enabled and the supervisor is set to refuse. Entering 1001 therefore stops
    // first in the quantity editor and then in the unit price editor.
    amb.supervisorAutoriza = false;
    abrir(amb.ganchos());
    digitar("1001");
    ASSERT_EQ(QApplication::focusWidget(), tela->ed_qtde());
    EXPECT_TRUE(tela->lb_variacao()->isVisible());
    tela->ed_qtde()->selectAll();
    QTest::keyClicks(tela->ed_qtde(), "2");
    QTest::keyClick(tela->ed_qtde(), Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), tela->ed_unitario());
    tela->ed_unitario()->selectAll();
    // 20,00 is below the 26,51 minimum that RegrasPreco gives for 1001. The supervisor is asked
    // once and refuses, so the price returns to 27,90 and the total is 2 × 27,90 = 55,80.
    QTest::keyClicks(tela->ed_unitario(), "20,00");
    QTest::keyClick(tela->ed_unitario(), Qt::Key_Return);   // refused: back to the standard price
    EXPECT_EQ(amb.supervisorPerguntas, 1);
    EXPECT_EQ(tela->lb_total()->text(), "R$ 55,80");
    EXPECT_EQ(QApplication::focusWidget(), tela->ed_produto());
    EXPECT_FALSE(tela->lb_variacao()->isVisible());
}

TEST_F(TelaVendaTeste, RecuperaNaAberturaERecusaFecharComCupomAberto)
{
    {
        // The first window registers two items and is then destroyed without finishing the sale.
        // The open coupon stays in the database that amb holds.
        abrir(amb.ganchos());
        digitar("3*7899912000023");
        digitar("7899912000016");
        tela.reset();   // the program dies with the coupon open
    }
    // The Yes has to be queued before abrir, because the recovery question is asked during abrir's
    // processEvents.
    amb.prompts.answerYes();   // go on with the coupon
    abrir(amb.ganchos());
    // The two recovered items give 25,47 + 27,90 = 53,37.
    EXPECT_EQ(tela->lb_total()->text(), "R$ 53,37");
    EXPECT_EQ(tela->lb_itens()->text(), "002");
    EXPECT_EQ(tela->grid()->model()->rowCount(), 2);

    amb.prompts.answerYes();   // "Confirma o encerramento do sistema?"
    // The closing confirmation got Yes, yet sair returns false and the window stays visible
    // because the coupon is open.
    EXPECT_FALSE(tela->sair());
    EXPECT_TRUE(tela->isVisible());
    EXPECT_EQ(amb.prompts.lastText().toStdString(),
              "Não foi possivel fechar o PDV, cupom em aberto.\r\n\r\nObs: Primeiro feche o cupom e depois feche o sistema.");
    EXPECT_EQ(tela->lb_produto()->text().toStdString(), "NÃO É POSSIVEL FECHAR, CUPOM ABERTO!");
}

TEST_F(TelaVendaTeste, MensagemLongaEncolheAteCaber)
{
    abrir(amb.ganchos());
    // Eighty wide characters cannot fit at the normal size, so the label's font shrinks until the
    // text's width is at most 678 pixels.
    tela->Imprime_display(QString(80, QLatin1Char('W')), Cor::Vermelho, 2);
    EXPECT_LT(tela->lb_produto()->font().pointSize(), 28);
    EXPECT_LE(QFontMetrics(tela->lb_produto()->font()).horizontalAdvance(tela->lb_produto()->text()), 678);
    // Going back restores both the previous text and the 28-point size.
    tela->Imprime_display_anterior();
    EXPECT_EQ(tela->lb_produto()->text(), "C A I X A    L I V R E");
    EXPECT_EQ(tela->lb_produto()->font().pointSize(), 28);
}

// A quantity typed before "*" that is not one, or one past the item limit, is refused with the
// reason; nothing reaches the coupon and no coupon is opened for it.
struct CasoQuantidade {
    const char* nome;
    const char* entrada;
    const char* linha;
    const char* caixa;
};

// The window fixture is combined with the parameter cases, so each refused prefix runs in a fresh
// window.
class QuantidadeRecusada : public TelaVendaTeste, public ::testing::WithParamInterface<CasoQuantidade> {};

TEST_P(QuantidadeRecusada, NadaEntraNoCupom)
{
    const CasoQuantidade& c = GetParam();
    abrir(amb.ganchos());
    digitar(QString::fromUtf8(c.entrada));
    EXPECT_EQ(tela->lb_produto()->text(), QString::fromUtf8(c.linha));
    EXPECT_EQ(tela->iconeVisivel(), 2);
    EXPECT_EQ(amb.prompts.lastText(), QString::fromUtf8(c.caixa));
    EXPECT_EQ(tela->grid()->model()->rowCount(), 0);
    EXPECT_EQ(tela->lb_total()->text(), "R$ 0,00");
    // The refused entry stays selected in the field, no coupon is opened and cupom_temp stays
    // empty.
    EXPECT_EQ(tela->ed_produto()->selectedText(), QString::fromUtf8(c.entrada));
    EXPECT_FALSE(tela->sessao().estado().CupomAberto);
    EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), 0);
}

// The macro builds the invalid-quantity message by joining string literals, with the typed
// quantity placed between the quotes. INVALIDA("") gives the message for an empty quantity.
#define INVALIDA(q) "ATENÇÃO!\r\rQuantidade \"" q "\" inválida.\r\rInforme antes do \"*\" uma quantidade maior que zero.\r" \
                    "O item não foi incluído na venda."
INSTANTIATE_TEST_SUITE_P(Prefixos, QuantidadeRecusada, ::testing::Values(
    CasoQuantidade{"Zero", "0*7899912000016", "QUANTIDADE INVÁLIDA!", INVALIDA("0")},
    CasoQuantidade{"Negativa", "-2*7899912000016", "QUANTIDADE INVÁLIDA!", INVALIDA("-2")},
    CasoQuantidade{"Letras", "abc*7899912000016", "QUANTIDADE INVÁLIDA!", INVALIDA("abc")},
    CasoQuantidade{"Vazia", "*7899912000016", "QUANTIDADE INVÁLIDA!", INVALIDA("")},
    CasoQuantidade{"AcimaDoLimite", "99999999*7899912000016", "QUANTIDADE ACIMA DO LIMITE!",
                   "ATENÇÃO!\r\rQuantidade 99.999.999,000 acima do limite de 9.999,000 por item.\r\r"
                   "Por favor, verifique pois o item não foi incluído na venda."}),
    [](const auto& info) { return std::string(info.param.nome); });
#undef INVALIDA

TEST_F(TelaVendaTeste, LimitesDoItemVemDoIniDoCaixa)
{
    amb.ini.writeString("Geral", "QuantidadeMaximaItem", "50");
    amb.ini.writeString("Geral", "TotalMaximoItem", "1.000,00");
    // The ini values are read into ctx.Limites before abrir, so the window applies limits of 50
    // units and R$ 1.000,00 per item.
    amb.ctx.Limites = data::CarregarConfiguracao::limitesItem(amb.ini);
    abrir(amb.ganchos());

    digitar("40*7899912000016");   // 40 x 27,90
    // 40 × 27,90 = 1.116,00 stays within the 50-unit limit but exceeds the 1.000,00 total limit.
    EXPECT_EQ(tela->lb_produto()->text(), "TOTAL DO ITEM ACIMA DO LIMITE!");
    EXPECT_EQ(amb.prompts.lastText().toStdString(),
              "ATENÇÃO!\r\rTotal do item R$ 1.116,00 acima do limite de R$ 1.000,00 por item.\r\r"
              "Por favor, verifique pois o item não foi incluído na venda.");
    EXPECT_EQ(tela->grid()->model()->rowCount(), 0);

    // 51 units of the 8,49 product total 432,99, which is within the total limit, but 51 exceeds
    // the 50-unit quantity limit.
    digitar("51*7899912000023");
    EXPECT_EQ(tela->lb_produto()->text(), "QUANTIDADE ACIMA DO LIMITE!");
    EXPECT_EQ(tela->grid()->model()->rowCount(), 0);

    tela->ed_produto()->clear();
    digitar("35*7899912000016");   // 976,50: within both limits
    EXPECT_EQ(tela->grid()->model()->rowCount(), 1);
    EXPECT_EQ(tela->lb_total()->text(), "R$ 976,50");
}

TEST_F(TelaVendaTeste, EditorDeQuantidadeSoAceitaQuantidadesDentroDoLimite)
{
    amb.ctx.ConfigPDV.ALTERAR_QUANTIDADE = true;
    abrir(amb.ganchos());
    digitar("7899912000023");
    ASSERT_EQ(QApplication::focusWidget(), tela->ed_qtde());
    tela->ed_qtde()->selectAll();
    QTest::keyClicks(tela->ed_qtde(), "2x-,5");
    // The field swallows the letter and the minus sign, leaving "2,5". Then 2,5 × 8,49 = 21,225,
    // which is shown as 21,22.
    EXPECT_EQ(tela->ed_qtde()->text(), "2,5");
    QTest::keyClick(tela->ed_qtde(), Qt::Key_Return);
    EXPECT_EQ(tela->lb_total()->text(), "R$ 21,22");   // 2,5 x 8,49

    digitar("7899912000023");
    ASSERT_EQ(QApplication::focusWidget(), tela->ed_qtde());
    tela->ed_qtde()->selectAll();
    // 10000 is above the default 9.999 per item, so the second item is refused. The grid and the
    // total keep only the first item.
    QTest::keyClicks(tela->ed_qtde(), "10000");
    QTest::keyClick(tela->ed_qtde(), Qt::Key_Return);
    EXPECT_EQ(tela->lb_produto()->text(), "QUANTIDADE ACIMA DO LIMITE!");
    EXPECT_EQ(tela->grid()->model()->rowCount(), 1);
    EXPECT_EQ(tela->lb_total()->text(), "R$ 21,22");
}

// Figures far beyond the usual ones (limits raised on purpose): every figure stays whole on its
// line and the screen keeps its width.
TEST_F(TelaVendaTeste, FigurasGrandesNaoAlargamATelaNemSaoCortadas)
{
    // The limits are raised so that 99.999.999 units pass. The window width and the minimum size
    // hint are measured after one ordinary item is on screen.
    amb.ini.writeString("Geral", "QuantidadeMaximaItem", "99999999");
    amb.ini.writeString("Geral", "TotalMaximoItem", "99999999999");
    amb.ctx.Limites = data::CarregarConfiguracao::limitesItem(amb.ini);
    abrir(amb.ganchos());
    const int largura = tela->width();
    digitar("7899912000016");
    QApplication::processEvents();
    // What the window may not shrink below: a figure that raised it would widen the window.
    const int minimo = tela->minimumSizeHint().width();
    for (int i = 0; i < 3; ++i)
        digitar("99999999*7899912000016");   // 99.999.999 x 27,90 = 2.789.999.972,10
    QApplication::processEvents();
    ASSERT_EQ(tela->grid()->model()->rowCount(), 4);
    EXPECT_EQ(tela->lb_total()->text(), "R$ 8.369.999.944,20");
    EXPECT_EQ(tela->width(), largura);
    EXPECT_EQ(tela->minimumSizeHint().width(), minimo);
    EXPECT_LE(QFontMetrics(tela->lb_total()->font()).horizontalAdvance(tela->lb_total()->text()),
              tela->lb_total()->contentsRect().width());

    // Row 1 holds the first large item. Its text must be 66 characters long and end with the
    // figures written in full, without thousand separators.
    const QString linha = tela->grid()->model()->index(1, 0).data().toString();
    EXPECT_EQ(linha.size(), 66) << linha.toStdString();
    const QStringList partes = linha.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(partes.mid(partes.size() - 4), QStringList({"UN", "99999999,000", "27,900", "2789999972,10"}))
        << linha.toStdString();
    EXPECT_TRUE(linha.startsWith("0002 001001 ARROZ BRANCO")) << linha.toStdString();
}

} // namespace
