// PIX rows of the closing panel through the real widgets, offscreen, against the fintech program
// stand-in (tools/fintech) started as the checkout starts it.
#include "../ambiente.h"

#include "counter/barracontingencia.h"
#include "counter/finalizacao/pixfechamento.h"
#include "counter/finalizacao/pnfechamento.h"
#include "counter/tfrmvenda.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace valdoria::counter {
namespace {

constexpr int LimiteMs = 60000;

// A charge started from the second PIX row: CANCELAR asks and keeps the charge as cancelled; the
// next charge's payment marks that row, not the first PIX row still offering "Gerar PIX".
TEST(PixNoFechamento, CobrancaMarcaALinhaQueAIniciouECancelarGuardaACobranca)
{
    testing::AmbienteVenda amb;
    amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    amb.ctx.Formas.FormasPix = {QStringLiteral("PIX")};
    amb.ctx.ConfigNumarixConta.configurada = true;
    amb.ctx.ConfigNumarixConta.username = QStringLiteral("caixa@loja.com.br");
    amb.ctx.ConfigNumarixConta.password = QStringLiteral("1234");
    const QString programa = amb.pasta.file(QStringLiteral("pdv"));
    ASSERT_TRUE(QDir().mkpath(programa));
    amb.ctx.PastaSistema = programa;
    QProcess instalar;
    instalar.start(QStringLiteral("bash"), {testing::sourceDir() + QStringLiteral("/tools/fintech/instalar.sh"), programa});
    ASSERT_TRUE(instalar.waitForFinished() && instalar.exitCode() == 0);
    {
        QFile f(QDir(programa).filePath(QStringLiteral("fintech-controle.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"roteiros": [{"acao": "nunca", "atraso": 0.5}, {"acao": "pagar", "atraso": 0.5}]})");
    }

    TFrmVenda tela(amb.servicos(), amb.ganchos());
    PnFechamento painel(tela, ServicosPainelFechamento{amb.memo, amb.impressora, {}, {}, false, {}, {}, {}});
    tela.show();
    QTest::keyClicks(tela.ed_produto(), QStringLiteral("7899912000016"));
    QTest::keyClick(tela.ed_produto(), Qt::Key_Return);
    auto& supervisao = tela.contingencia().supervisao();
    supervisao.internetConectada = [] { return true; };
    supervisao.passo();
    ASSERT_TRUE(painel.abrir());

    const int pix = painel.cb_forma(1)->findText(QStringLiteral("PIX"));
    ASSERT_GE(pix, 0);
    painel.cb_forma(1)->setCurrentIndex(pix);
    QTest::keyClick(painel.cb_forma(1), Qt::Key_Tab);
    painel.ed_forma(1)->setText(QStringLiteral("10,00"));
    QTest::keyClick(painel.ed_forma(1), Qt::Key_Tab);
    ASSERT_TRUE(painel.ed_forma(2)->isVisible());
    painel.cb_forma(2)->setCurrentIndex(pix);
    QTest::keyClick(painel.cb_forma(2), Qt::Key_Tab);
    EXPECT_EQ(painel.ed_forma(2)->text(), "17,90");
    auto* gerar1 = painel.findChild<QPushButton*>(QStringLiteral("btnGerarPix1"));
    auto* gerar2 = painel.findChild<QPushButton*>(QStringLiteral("btnGerarPix2"));
    ASSERT_TRUE(gerar1 && gerar2 && gerar2->isVisible());
    // Enter on the amount starts the charge of its row.
    QTest::keyClick(painel.ed_forma(2), Qt::Key_Return);
    ASSERT_TRUE(painel.pix().aguardando());
    EXPECT_FALSE(painel.ed_forma(2)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return painel.pix().pnAguardando()->isVisible(); }, LimiteMs));
    EXPECT_TRUE(painel.pix().tmPix()->isSingleShot());
    EXPECT_EQ(painel.pix().tmPix()->interval(), 750);

    // Row 1 while row 2 waits: refused, the stand-in sees one charge only.
    gerar1->click();
    EXPECT_EQ(amb.valor("select count(*) from cupom_pagamento_temp").toInt(), 1);

    // CANCELAR asks first; No keeps waiting, Yes keeps the charge as cancelled.
    auto* cancelar = painel.findChild<QPushButton*>(QStringLiteral("btnCancelarPix"));
    ASSERT_TRUE(cancelar);
    amb.prompts.answerNo();
    cancelar->click();
    EXPECT_TRUE(painel.pix().aguardando());
    amb.prompts.answerYes();
    cancelar->click();
    EXPECT_FALSE(painel.pix().aguardando());
    EXPECT_FALSE(painel.pix().pnAguardando()->isVisible());
    EXPECT_EQ(amb.valor("select linha || ' ' || estado from cupom_pagamento_temp").toString(), "2 CANCELADO");
    EXPECT_TRUE(gerar2->isEnabled());
    EXPECT_TRUE(painel.ed_forma(2)->isEnabled());

    // Once the first program has left, row 2 charges again and is paid.
    QTest::qWait(1000);
    gerar2->click();
    ASSERT_TRUE(painel.pix().aguardando()) << amb.prompts.lastText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painel.pix().aguardando(); }, LimiteMs));
    EXPECT_EQ(gerar2->text(), fechamento::TextoPixRecebido);
    EXPECT_FALSE(gerar2->isEnabled());
    EXPECT_EQ(gerar1->text(), fechamento::TextoGerarPix);
    EXPECT_TRUE(gerar1->isEnabled());
    EXPECT_EQ(amb.valor("select count(*) from cupom_pagamento_temp where linha = 2 and estado = 'RECEBIDO' "
                        "and id_cobranca = (select max(id) from cupom_numarix)").toInt(), 1);
    EXPECT_EQ(amb.valor("select count(*) from cupom_numarix").toInt(), 1);
}

} // namespace
} // namespace valdoria::counter
