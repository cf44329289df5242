// A cash sale through the real widgets, offscreen: items, F3, a discount, two payment forms with
// change, "Confirmar" with the receipt choice, then the recorded rows and the printed receipt.
#include "../ambiente.h"

#include "counter/finalizacao/dialogos.h"
#include "counter/finalizacao/pnfechamento.h"
#include "counter/barracontingencia.h"
#include "counter/tfrmvenda.h"
#include "customers/tfrmconsumidor.h"
#include "lookups/catalogo.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace valdoria::counter {
namespace {

// The parsed value is dereferenced without a check, so every literal passed here must be a valid
// decimal written with a dot, such as "53.37".
Decimal D(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

// Runs pdftotext with -layout and writes to "-", which is standard output. This keeps the
// receipt's column spacing, and the checks on padded text such as "Subtotal do Cupom:      53,37"
// depend on that spacing. The call waits at most 30 s and returns whatever standard output held,
// which is empty if the tool never ran.
QString textoPdf(const QString& arquivo)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), arquivo, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(PainelFechamentoNaTela, VendaEmDinheiroECartaoComTrocoAteORecibo)
{
    testing::AmbienteVenda amb;
    amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    amb.ctx.Formas.FormasCartaoCredito = {QStringLiteral("CARTÃO DE CRÉDITO")};
    fiscal::ConfiguracaoImpressora impressora;
    // The receipt printer writes into a file in the test folder, so the printed receipt can be
    // found later through arquivosPdf() and read back as text.
    impressora.impressora = amb.pasta.file(QStringLiteral("recibo.pdf"));
    amb.impressora = fiscal::ImpressoraRecibo(impressora);

    TFrmVenda tela(amb.servicos(), amb.ganchos());
    // The closing panel is built over the sales window with only the memo and the printer
    // supplied. The other service slots are left empty or false.
    PnFechamento painel(tela, ServicosPainelFechamento{amb.memo, amb.impressora, {}, {}, false, {}, {}, {}});
    tela.show();
    // Lets the window finish showing before any key is sent to its widgets.
    QApplication::processEvents();

    // The "3*" prefix sets a quantity of three. That gives 3 × 8,49 = 25,47 for the first product,
    // plus 27,90 for the second, which makes the 53,37 asserted below.
    for (const char* codigo : {"3*7899912000023", "7899912000016"}) {
        QTest::keyClicks(tela.ed_produto(), QString::fromLatin1(codigo));
        QTest::keyClick(tela.ed_produto(), Qt::Key_Return);
    }
    ASSERT_EQ(tela.sessao().estado().TotalCupom, D("53.37"));

    // F3 is reached through the main popup menu's action, found by its text, and triggered the
    // same way the shortcut would trigger it.
    QAction* f3 = nullptr;
    for (QAction* a : tela.pop_principal()->actions())
        if (a->text() == QLatin1String("Fechar Cupom"))
            f3 = a;
    ASSERT_NE(f3, nullptr);
    f3->trigger();
    ASSERT_TRUE(painel.isVisible());
    // Product entry stays disabled while the closing panel is open.
    EXPECT_FALSE(tela.ed_produto()->isEnabled());

    // 10 % off 53.37: 5.34 of discount, 48.03 due.
    painel.ED_DESC_ACRE()->setText(QStringLiteral("10"));
    // Enter applies the percentage typed in the field. The total shown uses a comma as the decimal
    // separator.
    QTest::keyClick(painel.ED_DESC_ACRE(), Qt::Key_Return);
    EXPECT_EQ(painel.ed_total_pagar()->text(), "48,03");
    // Row 1: 20.00 by card; row 2 proposes the rest, paid with 50.00 in cash.
    painel.cb_forma(1)->setCurrentIndex(1);
    QTest::keyClick(painel.cb_forma(1), Qt::Key_Return);
    painel.ed_forma(1)->setText(QStringLiteral("20,00"));
    QTest::keyClick(painel.ed_forma(1), Qt::Key_Return);
    // 20,00 does not cover 48,03, so a second row appears. Its amount field proposes the rest:
    // 48,03 − 20,00 = 28,03.
    ASSERT_TRUE(painel.ed_forma(2)->isVisible());
    EXPECT_EQ(painel.ed_forma(2)->text(), "28,03");
    painel.cb_forma(2)->setCurrentIndex(0);
    QTest::keyClick(painel.cb_forma(2), Qt::Key_Return);
    painel.ed_forma(2)->setText(QStringLiteral("50,00"));
    QTest::keyClick(painel.ed_forma(2), Qt::Key_Return);
    // The change is 20,00 + 50,00 − 48,03 = 21,97. It is shown in red, and focus moves to
    // "Confirmar" because the payments now cover the amount due.
    EXPECT_EQ(painel.ed_troco()->text(), "21,97");
    EXPECT_TRUE(painel.ed_troco()->styleSheet().contains("#FF0000"));
    EXPECT_EQ(painel.regras().foco(), fechamento::Campo::Confirmar);
    // The screenshot is written to /tmp only for inspection; nothing checks it.
    tela.grab().toImage().save(QStringLiteral("/tmp/pnfechamento.png"));

    // The consumer dialog (confirmed empty), then the finish choice "Imprimir Recibo".
    QStringList dialogos;
    QTimer operador;
    operador.setInterval(20);
    QObject::connect(&operador, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* c = qobject_cast<customers::TfrmConsumidor*>(w)) {
            dialogos << QStringLiteral("consumidor");
            c->bt_confirmar->click();
        } else if (auto* f = qobject_cast<TfrmFinalizaVenda*>(w)) {
            dialogos << QStringLiteral("finalizacao");
            QTest::keyClick(f, Qt::Key_F2);
        }
    });
    operador.start();
    // The key click returns only after both modal loops have ended, which is why the timer is
    // stopped right after it.
    QTest::keyClick(painel.bt_confirmar_fechamento(), Qt::Key_Return);
    operador.stop();
    EXPECT_EQ(dialogos, QStringList({"consumidor", "finalizacao"}));

    EXPECT_FALSE(painel.isVisible());
    EXPECT_TRUE(tela.ed_produto()->isEnabled());
    EXPECT_EQ(tela.lb_produto()->text(), "C A I X A    L I V R E");
    EXPECT_FALSE(tela.sessao().estado().CupomAberto);
    // The code of the coupon just recorded is used to select that sale's rows from the final
    // tables.
    const QString codigo = painel.finalizacao().ultimoCodigoCupom();
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor_desconto from cupom where codigo = ?", {codigo})), D("5.34"));
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor_total from cupom where codigo = ?", {codigo})), D("48.03"));
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor_troco from cupom where codigo = ?", {codigo})), D("21.97"));
    EXPECT_EQ(amb.valor("select count(*) from cupom_item where cod_cupom = ?", {codigo}).toInt(), 2);
    // These two queries filter by prestacao alone, so they depend on the fresh database holding
    // only this sale. Row 2 is recorded as 50,00 − 21,97 = 28,03, which makes the form rows add up
    // to 48,03.
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor from cupom_forma where prestacao = 1")), D("20.00"));
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor from cupom_forma where prestacao = 2")), D("28.03"));
    // Once the sale is recorded, no row of the open coupon remains in the temporary table.
    EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), 0);

    ASSERT_EQ(amb.impressora.arquivosPdf().size(), 1);
    const QString pdf = textoPdf(amb.impressora.arquivosPdf().first());
    // The expected strings keep the spacing that pdftotext's layout mode produces. For example,
    // "001 001002" is the item number followed by the padded product code.
    for (const char* esperado : {"CONTROLE PARA FINS DE CONFERENCIA", "NAO SUBSTITUI DOCUMENTO FISCAL",
                                 "001 001002 FEIJAO PRETO TIPO 1 1KG", "Subtotal do Cupom:      53,37",
                                 "Desconto:       5,34", "Total do Cupom:      48,03", "Troco:", "21,97",
                                 "Obrigado pela Preferencia"})
        EXPECT_TRUE(pdf.contains(QString::fromUtf8(esperado))) << esperado << "\n" << pdf.toStdString();
}

// The amounts of the panel are typed as amounts: letters, signs and a third decimal are refused
// key by key instead of turning the row into zero.
TEST(PainelFechamentoNaTela, CamposDeValorSoAceitamValores)
{
    testing::AmbienteVenda amb;
    amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    TFrmVenda tela(amb.servicos(), amb.ganchos());
    PnFechamento painel(tela, ServicosPainelFechamento{amb.memo, amb.impressora, {}, {}, false, {}, {}, {}});
    tela.show();
    QApplication::processEvents();
    QTest::keyClicks(tela.ed_produto(), QStringLiteral("7899912000016"));
    QTest::keyClick(tela.ed_produto(), Qt::Key_Return);
    // abrir() opens the panel directly instead of going through F3, and reports whether it opened.
    ASSERT_TRUE(painel.abrir());

    painel.ED_DESC_ACRE()->clear();
    // Each key is checked as it is typed. '-' and 'x' are refused, and so is the final '5',
    // because it would be a third decimal. What remains is "10,00".
    QTest::keyClicks(painel.ED_DESC_ACRE(), QStringLiteral("-1x0,005"));
    EXPECT_EQ(painel.ED_DESC_ACRE()->text(), "10,00");
    QTest::keyClick(painel.ED_DESC_ACRE(), Qt::Key_Return);
    EXPECT_EQ(painel.ed_total_pagar()->text(), "25,11");   // 27,90 less 10 %

    QTest::keyClick(painel.cb_forma(1), Qt::Key_Return);
    painel.ed_forma(1)->clear();
    // "R", "$", the space and the letter "o" are refused, which leaves "3,00". Clearing the field
    // and typing "30,00" then gives change of 30,00 − 25,11 = 4,89.
    QTest::keyClicks(painel.ed_forma(1), QStringLiteral("R$ 3o,00"));
    EXPECT_EQ(painel.ed_forma(1)->text(), "3,00");
    painel.ed_forma(1)->clear();
    QTest::keyClicks(painel.ed_forma(1), QStringLiteral("30,00"));
    QTest::keyClick(painel.ed_forma(1), Qt::Key_Return);
    EXPECT_EQ(painel.ed_troco()->text(), "4,89");
}

// Card payments through the TEF program are offered only while the NFC-e service is online: an
// opening made offline hides "Gerar TEF" on a card row, the next one made online shows it again.
TEST(PainelFechamentoNaTela, TefSoComONFCeOnline)
{
    testing::AmbienteVenda amb;
    amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    amb.ctx.Formas.FormasCartaoCredito = {QStringLiteral("CARTÃO DE CRÉDITO")};
    // TEF is switched on in the configuration. The test then checks that opening the panel
    // switches it off while offline and back on while online.
    amb.ctx.ConfigPDV.TEF_PAYGO = true;
    TFrmVenda tela(amb.servicos(), amb.ganchos());
    PnFechamento painel(tela, ServicosPainelFechamento{amb.memo, amb.impressora, {}, {}, false, {}, {}, {}});
    tela.show();
    QTest::keyClicks(tela.ed_produto(), QStringLiteral("7899912000016"));
    QTest::keyClick(tela.ed_produto(), Qt::Key_Return);

    bool internet = false;
    auto& supervisao = tela.contingencia().supervisao();
    // The supervision's connectivity probe is replaced by a lambda over the local flag, so the
    // test decides whether the supervision sees the NFC-e service as online.
    supervisao.internetConectada = [&internet] { return internet; };
    // Each call runs one supervision step, opens the panel, and puts a credit card on row 1. It
    // reads whether that row's TEF button is visible from the panel rules, then cancels the panel
    // so the next call can open it again.
    const auto tefNaLinhaDeCartao = [&] {
        supervisao.passo();
        EXPECT_TRUE(painel.abrir());
        painel.cb_forma(1)->setCurrentIndex(1);
        QTest::keyClick(painel.cb_forma(1), Qt::Key_Return);
        const bool tef = painel.regras().linha(1).tef.visivel;
        painel.bt_cancelar_fechamento()->click();
        return tef;
    };
    EXPECT_FALSE(tefNaLinhaDeCartao());
    EXPECT_FALSE(amb.ctx.ConfigPDV.TEF_PAYGO);
    internet = true;
    EXPECT_TRUE(tefNaLinhaDeCartao());
    EXPECT_TRUE(amb.ctx.ConfigPDV.TEF_PAYGO);
}

// A charge through the TEF stand-in started from the second card row: while it is pending that
// row's form and amount are locked and no other charge starts; its approval marks that row, not
// the first card row still offering "Gerar TEF".
TEST(PainelFechamentoNaTela, CobrancaTefMarcaALinhaQueAIniciou)
{
    testing::AmbienteVenda amb;
    amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    amb.ctx.Formas.FormasCartaoCredito = {QStringLiteral("CARTÃO DE CRÉDITO")};
    amb.ctx.ConfigPDV.TEF_PAYGO = true;
    amb.ctx.PastaSistema = amb.pasta.path();
    amb.ini.writeString(QStringLiteral("Banco"), QStringLiteral("local"), amb.banco);
    ASSERT_TRUE(amb.ini.save());
    QProcess instalar;
    instalar.start(QStringLiteral("bash"), {testing::sourceDir() + QStringLiteral("/tools/tef/instalar.sh"), amb.pasta.path()});
    ASSERT_TRUE(instalar.waitForFinished() && instalar.exitCode() == 0);
    const auto controlar = [&](const char* json) {
        QFile f(amb.pasta.file(QStringLiteral("tef-controle.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    };
    controlar(R"({"roteiros": [{"acao": "segurar"}]})");

    TFrmVenda tela(amb.servicos(), amb.ganchos());
    PnFechamento painel(tela, ServicosPainelFechamento{amb.memo, amb.impressora, {}, {}, false, {}, {}, {}});
    tela.show();
    QTest::keyClicks(tela.ed_produto(), QStringLiteral("7899912000016"));
    QTest::keyClick(tela.ed_produto(), Qt::Key_Return);
    auto& supervisao = tela.contingencia().supervisao();
    // The connection is reported as up and one supervision step is run, so card rows offer "Gerar
    // TEF", as the previous test shows.
    supervisao.internetConectada = [] { return true; };
    supervisao.passo();
    ASSERT_TRUE(painel.abrir());

    // Row 1: 10,00 on credit, left with Tab (no charge); row 2: the rest on credit, Enter charges it.
    painel.cb_forma(1)->setCurrentIndex(1);
    QTest::keyClick(painel.cb_forma(1), Qt::Key_Tab);
    painel.ed_forma(1)->setText(QStringLiteral("10,00"));
    QTest::keyClick(painel.ed_forma(1), Qt::Key_Tab);
    ASSERT_TRUE(painel.ed_forma(2)->isVisible());
    painel.cb_forma(2)->setCurrentIndex(1);
    QTest::keyClick(painel.cb_forma(2), Qt::Key_Tab);
    // Row 2 proposes the rest of the single product's price: 27,90 − 10,00 = 17,90.
    EXPECT_EQ(painel.ed_forma(2)->text(), "17,90");
    QTest::keyClick(painel.ed_forma(2), Qt::Key_Return);
    ASSERT_TRUE(painel.cobrancaPendente());
    EXPECT_EQ(painel.cobrancaPendente()->linha, 2);
    EXPECT_FALSE(painel.ed_forma(2)->isEnabled());
    EXPECT_FALSE(painel.cb_forma(2)->isEnabled());

    // Row 1's button while row 2 waits: refused, nothing written.
    auto* gerar1 = painel.findChild<QPushButton*>(QStringLiteral("btnGerarTef1"));
    auto* gerar2 = painel.findChild<QPushButton*>(QStringLiteral("btnGerarTef2"));
    ASSERT_TRUE(gerar1 && gerar2);
    gerar1->click();
    // cupom_tef still holds only the row of the charge that row 2 started, so the click on row 1
    // wrote nothing.
    EXPECT_EQ(amb.valor("select count(*) from cupom_tef").toInt(), 1);
    EXPECT_EQ(painel.cobrancaPendente()->linha, 2);

    controlar(R"({"roteiros": [{"acao": "segurar"}], "liberar": true})");
    // qWaitFor keeps the event loop running for up to 60 s until the pending charge clears after
    // "liberar".
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painel.cobrancaPendente(); }, 60000));
    EXPECT_EQ(gerar2->text(), fechamento::TextoTefRecebido);
    EXPECT_FALSE(gerar2->isEnabled());
    EXPECT_EQ(gerar1->text(), fechamento::TextoGerarTef);
    EXPECT_TRUE(gerar1->isEnabled());
    // The payment journal records the approval against row 2, the row that started the charge.
    EXPECT_EQ(amb.valor("select linha || ' ' || estado from cupom_pagamento_temp").toString(), "2 RECEBIDO");
}

} // namespace
} // namespace valdoria::counter
