/*
 * Tests Ecf, which answers the fiscal-printer command set for the checkout. Most commands have
 * nothing to do and answer "OK" or zero. Supply withdrawals (sangria) and control cancellations
 * build receipt lines in a MemoCupom and print them through ImpressoraRecibo into PDF files. The
 * fixture writes an INI file with the fiscal and non-fiscal counters, opens a fresh empty database
 * and fills in company data. ecf() wires all of these into a ContextoEcf with a fixed clock and a
 * cancellation callback that records what it is asked. Printed PDFs are compared with the memo
 * lines using the pdftotext and pdfimages tools.
 */
#include "data/database.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/numeracao.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace valdoria;
using namespace valdoria::fiscal;
using valdoria::testing::TestFolder;

namespace {

// The lines of a printed PDF, blanks collapsed, empty lines left out.
QStringList textoPdf(const QString& arquivo)
{
    QProcess p;
    // -layout keeps the receipt's columns on one text line each; simplified() then collapses the
    // padding, so only words and their order are compared.
    p.start("pdftotext", {"-layout", "-enc", "UTF-8", arquivo, "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {"pdftotext falhou: " + QString::fromUtf8(p.readAllStandardError())};
    QStringList linhas;
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (const QString s = l.simplified(); !s.isEmpty())
            linhas << s;
    return linhas;
}

// Memo lines get the same whitespace collapsing as textoPdf, so a padded 35-column line and its
// PDF text compare equal.
QStringList simplificadas(const QStringList& linhas)
{
    QStringList out;
    for (const QString& l : linhas)
        if (const QString s = l.simplified(); !s.isEmpty())
            out << s;
    return out << "-";   // the paper feed ends with a dash before the cut
}

int imagensPdf(const QString& arquivo)
{
    QProcess p;
    p.start("pdfimages", {"-list", arquivo});
    p.waitForFinished(60000);
    // pdfimages -list prints two header lines followed by one line per image, so the image count
    // is the line count minus 2. A failed run gives -2 or less, because the exit status is not
    // checked.
    return int(QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size()) - 2;
}

class EcfTeste : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // EcfNumeroCupom returns these counters as nine digits: 57 when issuing a fiscal document,
        // 8 otherwise.
        f.write("[Geral]\r\nNumeroFiscal=57\r\nNumeroNaoFiscal=8\r\n");
        f.close();
        data::ConnectionSettings banco;
        // Each test gets its own copy of the empty template, so the CONFIG row inserted by vias
        // never meets one from another test.
        banco.database = valdoria::testing::freshDatabase(valdoria::testing::Template::LocalEmpty, dir);
        ASSERT_EQ(db.open(banco), "");
        empresa.NOME = "Mercearia São João Ltda";
        empresa.CNPJ = "12345678000190";
        empresa.IE = "1234567";
        empresa.ENDERECO = "Rua das Acácias, 100";
        empresa.CIDADE = "Porto Alegre";
        empresa.CEP = "90000-000";
        empresa.TELEFONE = "(51) 3333-4444";
        // This number appears on the sangria receipt as "No. 0000042".
        estado.numeroNFCe = "42";
    }

    void vias(int n)
    {
        QSqlQuery q(db.handle());
        // Every test calls vias at most once, since each call inserts the row with CODIGO 0.
        q.prepare("INSERT INTO CONFIG (CODIGO, VIAS_IMPRESSAO) VALUES (0, :vias)");
        q.bindValue(":vias", n);
        ASSERT_TRUE(q.exec());
    }

    Ecf ecf() { return ecf(impressora); }
    Ecf ecf(ImpressoraRecibo& destino)
    {
        // Caixa 7 and the operator name appear on receipts. The callback records each code it is
        // asked to cancel and returns respostaCancelamento, so each test chooses the answer. The
        // fixed clock makes every date 05/03/2024 14:07:09.
        return Ecf(ContextoEcf{memo, destino, numeracao, db, prompts, estado, empresa, 7,
                               "José Conceição",
                               [this](const QString& codigo) {
                                   cancelados << codigo;
                                   return respostaCancelamento;
                               },
                               [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); },
                               {}});
    }

    TestFolder dir;
    const QString ini = dir.file("ValdoriaPDV.ini");
    // The drawer pulse is written to this file, so the test can read the exact bytes.
    const QString gaveta = dir.file("gaveta.bin");
    NumeracaoFiscal numeracao{ini};
    data::Database db{"ecf"};
    MemoCupom memo;
    ImpressoraRecibo impressora{[this] {
        ConfiguracaoImpressora c;
        // The printer target is a PDF path, so each printed copy becomes a file that arquivosPdf
        // lists.
        c.impressora = dir.file("recibo.pdf");
        c.dispositivoGaveta = gaveta;
        return c;
    }()};
    ScriptedPrompts prompts;
    EstadoVendaEcf estado;
    data::TEmpresa empresa;
    QStringList cancelados;
    // The default answer makes NFC-e cancellations succeed; CancelamentoDeCupomFiscal changes it
    // for one case.
    QString respostaCancelamento = "CANCELADO";
};

TEST_F(EcfTeste, OperacoesSemNadaAFazerRespondemSucesso)
{
    Ecf e = ecf();
    const Decimal um = Decimal::fromInt(1);
    const std::vector<std::pair<std::function<QString()>, QString>> casos{
        {[&] { return e.EcfAbrirCupom(EcfModelo, "", "", false, ""); }, "OK"},
        {[&] { return e.EcfVenderItem(EcfModelo, "1", "X", "$", um, um, um, um, "FF", ""); }, "OK"},
        {[&] { return e.EcfCancelarItem(EcfModelo, "3"); }, "OK"},
        {[&] { return e.EcfDescontoAcrescimoSubtotal(EcfModelo, "D", "$", um); }, "OK"},
        {[&] { return e.EcfEfetuarPagamento(EcfModelo, "DINHEIRO", 1, um); }, "OK"},
        {[&] { return e.EcfFecharCupom(EcfModelo, ""); }, "OK"},
        {[&] { return e.EcfLeituraX(EcfModelo); }, "OK"},
        {[&] { return e.EcfSuprimento(EcfModelo, "DINHEIRO", um); }, "OK"},
        {[&] { return e.EcfAbrirGaveta(EcfModelo); }, "OK"},
        {[&] { return e.EcfGrandeTotal(EcfModelo); }, "0"},
        {[&] { return e.EcfVendaBrutaReducao(EcfModelo); }, "0"},
        {[&] { return e.EcfTotalizadorGeralReducao(EcfModelo); }, "0"},
        {[&] { return e.EcfDataHora(EcfModelo); }, "05/03/2024 14:07:09"},
        {[&] { return e.EcfDataMovimentoReducao(EcfModelo); }, "05032024"},
        {[&] { return e.EcfLeituraX(3); }, "Modelo de ECF não suportado: 3"},
    };
    // Each operation is called once, in list order, against the same Ecf.
    for (const auto& [operacao, esperado] : casos)
        EXPECT_EQ(operacao(), esperado);
    QString resultado = "ANTES";
    // EcfGerarCat52 leaves its result parameter untouched.
    e.EcfGerarCat52(EcfModelo, resultado, dir.path(), QDate(2024, 1, 1), QDate(2024, 1, 31));
    EXPECT_EQ(resultado, "ANTES");
    // Nothing of that prints, not even the supply.
    EXPECT_TRUE(impressora.arquivosPdf().isEmpty());
    EXPECT_FALSE(QFile::exists(gaveta));
}

TEST_F(EcfTeste, NumeroCupomFiscalOuNaoFiscal)
{
    Ecf e = ecf();
    estado.emitirDocumentoFiscal = true;
    EXPECT_EQ(e.EcfNumeroCupom(EcfModelo), "000000057");
    estado.emitirDocumentoFiscal = false;
    EXPECT_EQ(e.EcfNumeroCupom(EcfModelo), "000000008");
}

TEST_F(EcfTeste, LinhasEItens)
{
    Ecf e = ecf();
    e.EcfAbrirGerencial(EcfModelo, "X");
    e.EcfImprimirLinha(EcfModelo, QString(40, 'A'));
    e.EcfImprimirLinha(EcfModelo, "Promoção de verão");
    // Lines are fitted to 35 columns: 40 A's are cut to 35, and the 17-character text is padded
    // with 18 spaces.
    EXPECT_EQ(memo.linhas(), QStringList({QString(35, 'A'), "Promoção de verão" + QString(18, ' ')}));

    // Leading spaces are dropped and the code is cut to 11 characters. The description loses its
    // accents and is cut to 29 characters. "$" becomes the unit "UN". Quantity and unit price get
    // three decimals with a comma, and the discount gets two.
    e.EcfVenderItem(EcfModelo, "  1234567890123456", "Pão de açúcar integral com castanhas", "$",
                    Decimal(), *Decimal::parse("0.5"), *Decimal::parse("12.9"),
                    *Decimal::parse("1.5"), "1800", "");
    EXPECT_EQ(e.ultimoItem().codigo, "12345678901");
    EXPECT_EQ(e.ultimoItem().descricao, "Pao de acucar integral com ca");
    EXPECT_EQ(e.ultimoItem().unidade, "UN");
    EXPECT_EQ(e.ultimoItem().quantidade, "1,500");
    EXPECT_EQ(e.ultimoItem().unitario, "12,900");
    EXPECT_EQ(e.ultimoItem().desconto, "0,50");
    // A non-numeric item number throws instead of returning an error text.
    EXPECT_THROW(e.EcfCancelarItem(EcfModelo, "abc"), std::invalid_argument);
}

TEST_F(EcfTeste, CancelamentoDeCupomFiscal)
{
    struct Caso { bool aberta; QString resposta; QString esperado; int chamadas; };
    // With a sale still open, nothing is sent. With it closed, the callback runs once, and any
    // answer other than "CANCELADO" becomes the error text.
    const Caso casos[] = {
        {true, "CANCELADO", "OK", 0},   // open sale: nothing to cancel yet
        {false, "CANCELADO", "OK", 1},
        {false, "NAO CANCELADO", "NFC-e não CANCELADA", 1},
    };
    for (const Caso& c : casos) {
        cancelados.clear();
        estado.vendaAberta = c.aberta;
        // A last coupon ending in digits takes the NFC-e cancellation path through the callback;
        // the control test below uses one ending in "N" and prints instead.
        estado.ultimoCupom = "12345678000190" "01NFCE001000000000057";
        respostaCancelamento = c.resposta;
        EXPECT_EQ(ecf().EcfCancelarCupom(EcfModelo), c.esperado);
        EXPECT_EQ(cancelados.size(), c.chamadas);
    }
    // NFC-e cancellations never print a receipt here.
    EXPECT_TRUE(impressora.arquivosPdf().isEmpty());
}

TEST_F(EcfTeste, CancelamentoDeControleImprimeComprovante)
{
    // With two copies configured, the control cancellation yields two identical PDFs.
    vias(2);
    estado.ultimoCupom = "12345678000190" "01NFCE00100000000012N";
    estado.numeroDocumentoNFCe = "123";
    Ecf e = ecf();
    EXPECT_EQ(e.EcfCancelarCupom(EcfModelo), "OK");
    EXPECT_EQ(e.EcfMensagem, "OK");
    EXPECT_TRUE(cancelados.isEmpty());
    EXPECT_EQ(estado.tituloDocumento, "CANCELAMENTO DE CONTROLE");
    EXPECT_FALSE(estado.imprimindoGerencial);

    const QStringList& l = memo.linhas();
    // The receipt has 16 lines, each 35 columns wide. The caixa number is shown as "07", the
    // control number as nine digits ("123" becomes "000000123"), and the last line is blank.
    ASSERT_EQ(l.size(), 16);
    EXPECT_EQ(l[0], "      Mercearia São João Ltda      ");
    EXPECT_EQ(l[5], "Caixa........: 07 José Conceição   ");
    EXPECT_EQ(l[6], "Operador.....: José Conceição      ");
    EXPECT_EQ(l[7], "Data.........: 05/03/2024 14:07:09 ");
    // The title is wider than the receipt: it is broken into centred lines, not cut.
    EXPECT_EQ(l[9], "  COMPROVANTE DE CANCELAMENTO DE   ");
    EXPECT_EQ(l[10], "             CONTROLE              ");
    EXPECT_EQ(l[12], "Numero do controle: 000000123      ");
    EXPECT_EQ(l[15], QString(35, ' '));

    ASSERT_EQ(impressora.arquivosPdf().size(), 2);
    for (const QString& pdf : impressora.arquivosPdf())
        EXPECT_EQ(textoPdf(pdf), simplificadas(l));
}

TEST_F(EcfTeste, SangriaImprimeUmaViaDoComprovante)
{
    // Three copies are configured, but sangria still prints only one.
    vias(3);
    Ecf e = ecf();
    EXPECT_EQ(e.EcfSangria(EcfModelo, Decimal::fromInt(50)), "OK");
    // Every line is exactly 35 columns. The operator name is cut at the 35th column ("José
    // Conceiçã"), and the caixa number here is an unpadded "7", unlike the control receipt.
    const QStringList esperado{
        "      Mercearia São João Ltda      ",
        "     CNPJ: 12.345.678/0001-90      ",
        "           IE: 1234567             ",
        "       Rua das Acácias, 100        ",
        "   Porto Alegre - CEP 90000-000    ",
        "      Telefone: (51) 3333-4444     ",
        "-----------------------------------",
        "No. 0000042  Emi: 05/03/2024 14:07 ",
        "CAIXA........: 7      José Conceiçã",
        "-----------------------------------",
        "      NAO E DOCUMENTO FISCAL       ",
        "      COMPROVANTE NAO-FISCAL       ",
        "-----------------------------------",
        "   001    SANGRIA             50,00",
        "       TOTAL    R$            50,00",
        "-----------------------------------",
    };
    EXPECT_EQ(memo.linhas(), esperado);
    ASSERT_EQ(impressora.arquivosPdf().size(), 1);
    EXPECT_EQ(textoPdf(impressora.arquivosPdf().front()), simplificadas(esperado));
    // The drawer on the printer got its pulse.
    QFile g(gaveta);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    // These exact bytes must reach the drawer device file after the receipt prints.
    EXPECT_EQ(g.readAll(), QByteArray::fromHex("1B700019FA"));
}

TEST_F(EcfTeste, SangriaComValorLongoEConvenio)
{
    estado.convenioNome = "Sindicato";
    estado.matricula = "4521";
    Ecf e = ecf();
    EXPECT_EQ(e.EcfSangria(EcfModelo, *Decimal::parse("123456.78")), "OK");
    // A 15-character label, 11 spaces and "Sindicato" (9) give 35 columns. The registration line
    // is 15 + 6 + 4 + 10 = 35.
    EXPECT_TRUE(memo.linhas().contains("Nome Convenio: " + QString(11, ' ') + "Sindicato"));
    EXPECT_TRUE(memo.linhas().contains("Matricula....: " + QString(6, ' ') + "4521" + QString(10, ' ')));
    // No digit of a long amount is lost: the gap before it gives way.
    EXPECT_TRUE(memo.linhas().contains("001    SANGRIA" + QString(11, ' ') + "123.456,78"));
}

TEST_F(EcfTeste, SangriaComImpressoraAusenteRespondeOErro)
{
    ConfiguracaoImpressora configuracao;
    configuracao.impressora = "Impressora Que Nao Existe";
    // The printer name is not a file path, and the missing-printer text is returned as the
    // command's answer.
    ImpressoraRecibo ausente{configuracao};
    Ecf e = ecf(ausente);
    EXPECT_EQ(e.EcfSangria(EcfModelo, Decimal::fromInt(5)),
              "Impressora não encontrada: Impressora Que Nao Existe");
}

TEST_F(EcfTeste, ImpressaoDeViasConformeODocumento)
{
    vias(2);
    memo.adicionar("DANFE");
    // A cancelled NFC-e's receipt prints only when the operator wants it.
    prompts.answerNo();
    EXPECT_FALSE(Imprime_Memo_Cupom(impressora, memo, db, prompts, "CANCELAMENTO DE NFC-e", false));
    EXPECT_EQ(prompts.lastText(),
              "NFC-e cancelada com sucesso!\r\rDeseja imprimir o documento \"CANCELAMENTO DE NFC-e\"?");
    EXPECT_EQ(prompts.shown().back().caption, "Impressão");
    // Other documents print only inside a management report.
    EXPECT_FALSE(Imprime_Memo_Cupom(impressora, memo, db, prompts, "NFC-e", false));
    EXPECT_TRUE(impressora.arquivosPdf().isEmpty());

    // Every copy of a DANFE carries the QR code.
    QImage qr(50, 50, QImage::Format_RGB32);
    qr.fill(Qt::black);
    // The QR image set on the printer must appear as exactly one embedded image in each copy's
    // PDF.
    impressora.setQrCode(qr);
    impressora.setModo(ModoImpressao::Cupom);
    int limpezas = 0;
    // The callback runs once per copy, so two configured copies give 2.
    EXPECT_TRUE(Imprime_Memo_Cupom(impressora, memo, db, prompts, "NFC-e", true, [&] { ++limpezas; }));
    EXPECT_EQ(limpezas, 2);
    ASSERT_EQ(impressora.arquivosPdf().size(), 2);
    for (const QString& pdf : impressora.arquivosPdf())
        EXPECT_EQ(imagensPdf(pdf), 1) << pdf.toStdString();
    // Printing puts the printer mode back to Normal after it was set to Cupom.
    EXPECT_EQ(impressora.modo(), ModoImpressao::Normal);
}

} // namespace
