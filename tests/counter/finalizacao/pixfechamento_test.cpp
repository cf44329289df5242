// PIX rows of the closing panel through the real widgets, offscreen, against the fintech program
// stand-in (tools/fintech) started as the checkout starts it.
#include "../ambiente.h"

#include "counter/barracontingencia.h"
#include "counter/finalizacao/pixfechamento.h"
#include "counter/finalizacao/pnfechamento.h"
#include "counter/tfrmvenda.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace valdoria::counter {
namespace {

// Upper bound for each wait on the fintech program or on a panel change; it is only a ceiling,
// since qWaitFor returns as soon as its condition holds.
constexpr int LimiteMs = 60000;

QString textoPdf(const QString& arquivo)
{
    QProcess p;
    // Extracts the receipt's text with pdftotext, keeping its layout, and writes it to standard
    // output ("-") so it can be read back without a temporary file.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), arquivo, QStringLiteral("-")});
    // If pdftotext fails or runs past 30 s, the returned text is empty or partial, and the later
    // contains() checks fail while printing what was read.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A charge started from the second PIX row: CANCELAR asks and keeps the charge as cancelled; the
// next charge's payment marks that row, not the first PIX row still offering "Gerar PIX".
TEST(PixNoFechamento, CobrancaMarcaALinhaQueAIniciouECancelarGuardaACobranca)
{
    testing::AmbienteVenda amb;
    amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    amb.ctx.Formas.FormasPix = {QStringLiteral("PIX")};
    // Marks the gateway account as configured, so the PIX rows offer charging through the fintech
    // program.
    amb.ctx.ConfigNumarixConta.configurada = true;
    amb.ctx.ConfigNumarixConta.username = QStringLiteral("caixa@loja.com.br");
    amb.ctx.ConfigNumarixConta.password = QStringLiteral("1234");
    const QString programa = amb.pasta.file(QStringLiteral("pdv"));
    ASSERT_TRUE(QDir().mkpath(programa));
    amb.ctx.PastaSistema = programa;
    // Together with the next flag, this makes the PIX receipt print on reception with only the
    // customer's copy, as the VIA CLIENTE / VIA ESTABELECIMENTO checks at the end expect.
    amb.ctx.ConfigPDV.IMPRIME_AUT_APOS_RECEB_TEF = true;
    amb.ctx.ConfigPDV.IMPRIME_APENAS_VIA_CLIENTE_TEF = true;
    fiscal::ConfiguracaoImpressora impressora;
    impressora.impressora = amb.pasta.file(QStringLiteral("recibo.pdf"));
    // The printer's target is a file path in the test folder, so printed receipts can be collected
    // later through arquivosPdf().
    amb.impressora = fiscal::ImpressoraRecibo(impressora);
    QProcess instalar;
    // Installs the fintech program into the program folder; the test stops here unless the script
    // finishes with exit code 0.
    instalar.start(QStringLiteral("bash"), {testing::sourceDir() + QStringLiteral("/tools/fintech/instalar.sh"), programa});
    ASSERT_TRUE(instalar.waitForFinished() && instalar.exitCode() == 0);
    {
        // Written after installation and inside its own scope, so the file is closed before the
        // sale screen starts a charge.
        QFile f(QDir(programa).filePath(QStringLiteral("fintech-controle.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The two entries are used in order by this test's two charges: the first never concludes,
        // so it can be cancelled, and the second ends paid. Each has a 0.5 s delay.
        f.write(R"({"roteiros": [{"acao": "nunca", "atraso": 0.5}, {"acao": "pagar", "atraso": 0.5}]})");
    }

    TFrmVenda tela(amb.servicos(), amb.ganchos());
    PnFechamento painel(tela, ServicosPainelFechamento{amb.memo, amb.impressora, {}, {}, false, {}, {}, {}});
    tela.show();
    QTest::keyClicks(tela.ed_produto(), QStringLiteral("7899912000016"));
    QTest::keyClick(tela.ed_produto(), Qt::Key_Return);
    auto& supervisao = tela.contingencia().supervisao();
    // Forces the connectivity probe to report online and runs one supervision step before the
    // closing panel opens.
    supervisao.internetConectada = [] { return true; };
    supervisao.passo();
    ASSERT_TRUE(painel.abrir());

    const int pix = painel.cb_forma(1)->findText(QStringLiteral("PIX"));
    ASSERT_GE(pix, 0);
    painel.cb_forma(1)->setCurrentIndex(pix);
    // Tab commits the chosen form on row 1, and committing the amount below then reveals row 2.
    QTest::keyClick(painel.cb_forma(1), Qt::Key_Tab);
    painel.ed_forma(1)->setText(QStringLiteral("10,00"));
    QTest::keyClick(painel.ed_forma(1), Qt::Key_Tab);
    ASSERT_TRUE(painel.ed_forma(2)->isVisible());
    painel.cb_forma(2)->setCurrentIndex(pix);
    QTest::keyClick(painel.cb_forma(2), Qt::Key_Tab);
    // Row 2 is filled in on its own; the same 17,90 reappears later as the paid amount on the
    // receipt.
    EXPECT_EQ(painel.ed_forma(2)->text(), "17,90");
    auto* gerar1 = painel.findChild<QPushButton*>(QStringLiteral("btnGerarPix1"));
    auto* gerar2 = painel.findChild<QPushButton*>(QStringLiteral("btnGerarPix2"));
    ASSERT_TRUE(gerar1 && gerar2 && gerar2->isVisible());
    // Enter on the amount starts the charge of its row.
    QTest::keyClick(painel.ed_forma(2), Qt::Key_Return);
    // The waiting state is set as soon as Enter is handled. The waiting panel appears later, which
    // is why the next line waits for it.
    ASSERT_TRUE(painel.pix().aguardando());
    EXPECT_FALSE(painel.ed_forma(2)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return painel.pix().pnAguardando()->isVisible(); }, LimiteMs));
    EXPECT_TRUE(painel.pix().tmPix()->isSingleShot());
    // The status timer is single-shot with a 750 ms interval, so each poll has to re-arm it.
    EXPECT_EQ(painel.pix().tmPix()->interval(), 750);

    // Row 1 while row 2 waits: refused, the stand-in sees one charge only.
    gerar1->click();
    // Only the row 2 charge is recorded; the click on row 1 added nothing to cupom_pagamento_temp.
    EXPECT_EQ(amb.valor("select count(*) from cupom_pagamento_temp").toInt(), 1);

    // CANCELAR asks first; No keeps waiting, Yes keeps the charge as cancelled.
    auto* cancelar = painel.findChild<QPushButton*>(QStringLiteral("btnCancelarPix"));
    ASSERT_TRUE(cancelar);
    // The first answer is No, so the charge must still be waiting; the second answer, Yes, ends
    // it.
    amb.prompts.answerNo();
    cancelar->click();
    EXPECT_TRUE(painel.pix().aguardando());
    amb.prompts.answerYes();
    cancelar->click();
    EXPECT_FALSE(painel.pix().aguardando());
    EXPECT_FALSE(painel.pix().pnAguardando()->isVisible());
    // Concatenating line and state checks that the single payment row belongs to row 2 and is kept
    // as CANCELADO rather than deleted.
    EXPECT_EQ(amb.valor("select linha || ' ' || estado from cupom_pagamento_temp").toString(), "2 CANCELADO");
    EXPECT_TRUE(gerar2->isEnabled());
    EXPECT_TRUE(painel.ed_forma(2)->isEnabled());

    // Once the first program has left, row 2 charges again and is paid.
    QTest::qWait(1000);
    gerar2->click();
    // On failure, the last prompt is printed to show why no charge started.
    ASSERT_TRUE(painel.pix().aguardando()) << amb.prompts.lastText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painel.pix().aguardando(); }, LimiteMs));
    EXPECT_EQ(gerar2->text(), fechamento::TextoPixRecebido);
    EXPECT_FALSE(gerar2->isEnabled());
    EXPECT_EQ(gerar1->text(), fechamento::TextoGerarPix);
    EXPECT_TRUE(gerar1->isEnabled());
    // The received row must point to the newest charge id in cupom_numarix, so the payment is tied
    // to this second charge.
    EXPECT_EQ(amb.valor("select count(*) from cupom_pagamento_temp where linha = 2 and estado = 'RECEBIDO' "
                        "and id_cobranca = (select max(id) from cupom_numarix)").toInt(), 1);
    // After both charges, cupom_numarix holds exactly one row.
    EXPECT_EQ(amb.valor("select count(*) from cupom_numarix").toInt(), 1);
    // The customer's copy of the PIX receipt, printed on reception.
    ASSERT_FALSE(amb.impressora.arquivosPdf().isEmpty());
    // last() is the most recent print, which is the receipt printed on reception.
    const QString recibo = textoPdf(amb.impressora.arquivosPdf().last());
    EXPECT_TRUE(recibo.contains(QStringLiteral("VIA CLIENTE"))) << recibo.toStdString();
    EXPECT_TRUE(recibo.contains(QStringLiteral("[COMPROVANTE DE PAGAMENTO DO PIX]")));
    EXPECT_TRUE(recibo.contains(QStringLiteral("PAGADOR: MARIA JOSÉ CONCEIÇÃO")));
    EXPECT_TRUE(recibo.contains(QStringLiteral("VALOR: R$17,90")));
    EXPECT_FALSE(recibo.contains(QStringLiteral("VIA ESTABELECIMENTO")));
}

// "Consultar" of a PIX row: supervisor first; with no result file the operator's No leaves the
// row unpaid and Yes marks it; a result left in the folder is read instead of asking.
TEST(PixNoFechamento, ConsultarPerguntaSemRetornoELeORetornoDeixado)
{
    testing::AmbienteVenda amb;
    amb.ctx.Formas.FormasPix = {QStringLiteral("PIX")};
    amb.ctx.ConfigNumarixConta.configurada = true;
    const QString programa = amb.pasta.file(QStringLiteral("pdv"));
    // Only the Fintech subfolder is created and no installer runs; in this test, result files are
    // placed there by hand.
    ASSERT_TRUE(QDir().mkpath(programa + QStringLiteral("/Fintech")));
    amb.ctx.PastaSistema = programa;
    // The supervisor check passes automatically; supervisorPerguntas counts how many times it was
    // asked.
    amb.supervisorAutoriza = true;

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
    painel.cb_forma(1)->setCurrentIndex(pix);
    QTest::keyClick(painel.cb_forma(1), Qt::Key_Tab);
    auto* gerar1 = painel.findChild<QPushButton*>(QStringLiteral("btnGerarPix1"));
    auto* consultar1 = painel.findChild<QPushButton*>(QStringLiteral("btnConsultar1"));
    ASSERT_TRUE(gerar1 && consultar1 && consultar1->isVisible());

    amb.prompts.answerNo();
    // With no result file, the operator is asked whether the PIX arrived; No leaves the row
    // offering "Gerar PIX".
    consultar1->click();
    EXPECT_EQ(amb.supervisorPerguntas, 1);
    EXPECT_EQ(amb.prompts.lastText(), QStringLiteral("O pix foi recebido?"));
    EXPECT_EQ(gerar1->text(), fechamento::TextoGerarPix);

    // A result nobody waited for: recorded as an orphan and shown, the row stays unpaid.
    {
        // A result file written while no charge is waiting, carrying end-to-end id E9.
        QFile f(programa + QStringLiteral("/Fintech/NumarixReturn.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"status":"sucesso","pix":{"fmp_idpk":9,"fmp_pagador_nome":"ANA","fmp_cobranca_valor_recebido":3.5,"fmp_pagamento_endtoend_id":"E9"}})");
    }
    consultar1->click();
    EXPECT_TRUE(amb.prompts.lastText().startsWith(QStringLiteral("Foi encontrado um PIX recebido sem cobrança")))
        << amb.prompts.lastText().toStdString();
    // The orphan result is stored in cupom_numarix under its end-to-end id, even though no row is
    // marked.
    EXPECT_EQ(amb.valor("select count(*) from cupom_numarix where endtoend_id = 'E9'").toInt(), 1);
    EXPECT_EQ(gerar1->text(), fechamento::TextoGerarPix);

    // Yes on the same question marks row 1 as received through the PIX channel.
    amb.prompts.answerYes();
    consultar1->click();
    EXPECT_EQ(gerar1->text(), fechamento::TextoPixRecebido);
    EXPECT_FALSE(gerar1->isEnabled());
    // The concatenated fields check line, channel and state in a single value.
    EXPECT_EQ(amb.valor("select linha || ' ' || canal || ' ' || estado from cupom_pagamento_temp").toString(),
              "1 PIX RECEBIDO");
}

// Without an account the gateway's logo shows the advertisement panel instead of the dashboard.
TEST(PixNoFechamento, LogoSemContaMostraAPropaganda)
{
    testing::AmbienteVenda amb;
    const QString programa = amb.pasta.file(QStringLiteral("pdv"));
    ASSERT_TRUE(QDir().mkpath(programa));
    // No account is configured here, unlike the other tests.
    amb.ctx.PastaSistema = programa;
    TFrmVenda tela(amb.servicos(), amb.ganchos());
    PnFechamento painel(tela, ServicosPainelFechamento{amb.memo, amb.impressora, {}, {}, false, {}, {}, {}});
    tela.show();
    // The fintech's settings were written beside the program folder with their defaults.
    EXPECT_TRUE(QFile::exists(amb.pasta.file(QStringLiteral("Fintech/config_fintech.ini"))));
    EXPECT_EQ(painel.pix().config().nome, QStringLiteral("Numarix"));
    // Calls the logo handler directly; without an account it opens the advertisement panel.
    painel.pix().logoClicado();
    EXPECT_FALSE(painel.pix().pnPropaganda()->isHidden());
    const auto titulo = painel.pix().pnPropaganda()->findChildren<QLabel*>();
    bool achou = false;
    // Searches every label in the panel, because the title's object name is not used.
    for (QLabel* l : titulo)
        achou = achou || l->text() == QStringLiteral("VENHA CONHECER O NUMARIX");
    EXPECT_TRUE(achou);
    // Closing through the panel's own button must hide it again.
    painel.pix().pnPropaganda()->findChild<QPushButton*>(QStringLiteral("btnFecharPropaganda"))->click();
    EXPECT_TRUE(painel.pix().pnPropaganda()->isHidden());
}

// Gateway and POS both configured: "Gerar PIX" asks the channel first ("F1 | NUMARIX" / "F2 | POS").
// Closing the question starts nothing; the POS without its cloud says so and starts nothing either.
TEST(PixNoFechamento, ComGatewayEPosPerguntaOCanal)
{
    testing::AmbienteVenda amb;
    amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    amb.ctx.Formas.FormasPix = {QStringLiteral("PIX")};
    amb.ctx.ConfigNumarixConta.configurada = true;
    // Enabling the POS alongside the configured account makes "Gerar PIX" ask which channel to
    // use.
    amb.ctx.ConfigPDV.POS_PAGBANK = true;
    const QString programa = amb.pasta.file(QStringLiteral("pdv"));
    ASSERT_TRUE(QDir().mkpath(programa));
    amb.ctx.PastaSistema = programa;
    TFrmVenda tela(amb.servicos(), amb.ganchos());
    PnFechamento painel(tela, ServicosPainelFechamento{amb.memo, amb.impressora, {}, {}, false, {}, {}, {}});
    tela.show();
    QTest::keyClicks(tela.ed_produto(), QStringLiteral("7899912000016"));
    QTest::keyClick(tela.ed_produto(), Qt::Key_Return);
    auto& supervisao = tela.contingencia().supervisao();
    supervisao.internetConectada = [] { return true; };
    supervisao.passo();
    ASSERT_TRUE(painel.abrir());
    painel.cb_forma(1)->setCurrentIndex(painel.cb_forma(1)->findText(QStringLiteral("PIX")));
    QTest::keyClick(painel.cb_forma(1), Qt::Key_Tab);
    auto* gerar = painel.findChild<QPushButton*>(QStringLiteral("btnGerarPix1"));
    ASSERT_TRUE(gerar && gerar->isVisible());

    // The Escape pass closes the channel dialog without a choice; the F2 pass chooses the POS.
    // Neither pass may start a charge.
    for (const auto tecla : {Qt::Key_Escape, Qt::Key_F2}) {
        QString botaoGateway;
        // A zero-delay timer runs once the event loop turns inside the modal dialog opened by
        // click(), so it can act on that dialog. It does nothing if another widget is modal.
        QTimer::singleShot(0, [&] {
            QWidget* d = QApplication::activeModalWidget();
            if (!d || d->objectName() != QStringLiteral("TfrmSelecionaPosTef"))
                return;
            // The gateway button's label is read before the dialog is closed or answered.
            botaoGateway = d->findChild<QPushButton*>(QStringLiteral("btnTef"))->text();
            if (tecla == Qt::Key_Escape)
                d->close();   // closed without a choice
            else
                QTest::keyClick(d, tecla);
        });
        // Clearing prompts keeps texts() limited to this pass's messages.
        amb.prompts.clear();
        gerar->click();
        EXPECT_EQ(botaoGateway, QStringLiteral("F1 | NUMARIX"));
        // In both passes, no payment row is recorded and the row stays enabled for a new attempt.
        EXPECT_EQ(amb.valor("select count(*) from cupom_pagamento_temp").toInt(), 0);
        EXPECT_FALSE(painel.pix().aguardando());
        EXPECT_TRUE(gerar->isEnabled());
        // Only choosing the POS reports the connection failure; closing the dialog shows no
        // message.
        if (tecla == Qt::Key_Escape)
            EXPECT_FALSE(amb.prompts.texts().contains(QStringLiteral("Não foi possivel conectar ao POS. Contate o Suporte!")));
        else
            EXPECT_TRUE(amb.prompts.texts().contains(QStringLiteral("Não foi possivel conectar ao POS. Contate o Suporte!")));
    }
}

} // namespace
} // namespace valdoria::counter
