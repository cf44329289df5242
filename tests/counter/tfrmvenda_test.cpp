#include "ambiente.h"

#include "counter/tfrmvenda.h"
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

    void abrir(GanchosVenda ganchos)
    {
        tela = std::make_unique<TFrmVenda>(amb.servicos(), std::move(ganchos));
        tela->show();
        QApplication::processEvents();   // the recovery check runs right after the show
    }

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

    digitar("7890000000000");
    EXPECT_EQ(tela->lb_produto()->text().toStdString(), "PRODUTO NÃO ENCONTRADO!");
    EXPECT_EQ(amb.prompts.lastText().toStdString(),
              "ATENÇÃO!\r\rProduto \"NÃO ENCONTRADO\".\r\rPor favor, verifique pois ele não foi incluído na venda.");
    EXPECT_EQ(tela->ed_produto()->selectedText(), "7890000000000");

    const QImage imagem = tela->grab().toImage();
    imagem.save("/tmp/tfrmvenda.png");
    EXPECT_EQ(imagem.size(), QSize(1024, 768));
}

TEST_F(TelaVendaTeste, VariosResultadosAbremAPesquisaDeProdutos)
{
    abrir(amb.ganchos());
    bool segundoEnterIgnorado = false;
    QTimer::singleShot(0, [&] {
        auto* janela = qobject_cast<lookups::TfrmProduto_consulta*>(QApplication::activeModalWidget());
        ASSERT_NE(janela, nullptr);
        EXPECT_GE(janela->grade()->rowCount(), 2);
        // A second Enter in the product field while the lookup runs starts nothing.
        QTest::keyClick(tela->ed_produto(), Qt::Key_Return);
        segundoEnterIgnorado = tela->grid()->model()->rowCount() == 0;
        QTest::keyClick(janela->grade(), Qt::Key_Down);
        QTest::keyClick(janela->grade(), Qt::Key_Return);
    });
    digitar("refrigerante");
    EXPECT_TRUE(segundoEnterIgnorado);
    ASSERT_EQ(tela->grid()->model()->rowCount(), 1);
    // The list is sorted by name: the second row is the cola can.
    EXPECT_EQ(tela->lb_produto()->text(), "REFRIGERANTE COLA LATA 350ML");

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
        abrir(amb.ganchos());
        digitar("3*7899912000023");
        digitar("7899912000016");
        tela.reset();   // the program dies with the coupon open
    }
    amb.prompts.answerYes();   // go on with the coupon
    abrir(amb.ganchos());
    EXPECT_EQ(tela->lb_total()->text(), "R$ 53,37");
    EXPECT_EQ(tela->lb_itens()->text(), "002");
    EXPECT_EQ(tela->grid()->model()->rowCount(), 2);

    amb.prompts.answerYes();   // "Confirma o encerramento do sistema?"
    EXPECT_FALSE(tela->sair());
    EXPECT_TRUE(tela->isVisible());
    EXPECT_EQ(amb.prompts.lastText().toStdString(),
              "Não foi possivel fechar o PDV, cupom em aberto.\r\n\r\nObs: Primeiro feche o cupom e depois feche o sistema.");
    EXPECT_EQ(tela->lb_produto()->text().toStdString(), "NÃO É POSSIVEL FECHAR, CUPOM ABERTO!");
}

TEST_F(TelaVendaTeste, MensagemLongaEncolheAteCaber)
{
    abrir(amb.ganchos());
    tela->Imprime_display(QString(80, QLatin1Char('W')), Cor::Vermelho, 2);
    EXPECT_LT(tela->lb_produto()->font().pointSize(), 28);
    EXPECT_LE(QFontMetrics(tela->lb_produto()->font()).horizontalAdvance(tela->lb_produto()->text()), 678);
    tela->Imprime_display_anterior();
    EXPECT_EQ(tela->lb_produto()->text(), "C A I X A    L I V R E");
    EXPECT_EQ(tela->lb_produto()->font().pointSize(), 28);
}

} // namespace
