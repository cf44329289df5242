/*
 * Tests the cancellation of items and of coupons on a checkout built by AmbienteVenda. The first
 * group drives CancelamentoVenda directly over a SessaoVenda fed through EntradaProduto. The
 * second group presses keys on the TFrmVenda screen and answers its panels. The last test
 * discards, at startup, a coupon a previous session left open. Results are checked on the
 * session's state and grid, on the message line captured through display().aoMudar, and on the
 * local tables cupom, cupom_item, their _temp copies and cupom_forma.
 */
#include "ambiente.h"

#include "counter/barracontingencia.h"
#include "counter/cancelamento.h"
#include "counter/cancelamentotela.h"
#include "counter/painelcancelaitem.h"
#include "counter/painelsenhacancelamento.h"
#include "counter/tfrmvenda.h"
#include "counter/entradaproduto.h"
#include "data/consulta.h"
#include "fiscal/codigos.h"
#include "lookups/catalogo.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::counter;
using valdoria::testing::AmbienteVenda;

namespace {

// Parses a decimal literal; used only with fixed texts here.
Decimal D(const char* texto) { return *Decimal::parse(QString::fromLatin1(texto)); }

class CancelamentoTeste : public ::testing::Test {
protected:
    AmbienteVenda amb;
    std::unique_ptr<SessaoVenda> sessao;
    std::unique_ptr<lookups::CatalogoProdutos> catalogo;
    std::unique_ptr<EntradaProduto> entrada;
    std::unique_ptr<CancelamentoVenda> cancelamento;
    QStringList linha;   // every text of the message line, in order

    // The session comes first because the product entry and the cancellation both work on it. The
    // catalogue reads from the same connection the session writes to.
    void SetUp() override
    {
        sessao = std::make_unique<SessaoVenda>(amb.servicos(), amb.ganchos());
        sessao->display().aoMudar = [this](const Mensagem& m) { linha << m.texto; };
        catalogo = std::make_unique<lookups::CatalogoProdutos>(amb.modulo->conexao());
        entrada = std::make_unique<EntradaProduto>(*sessao, *catalogo);
        cancelamento = std::make_unique<CancelamentoVenda>(*sessao);
    }

    // Three items: 1001 (27,90), 3 x 7899912000023 (25,47), 1002.
    void tresItens()
    {
        // "3*" before the barcode is the quantity, giving the three units of that line.
        for (const char* codigo : {"1001", "3*7899912000023", "1002"})
            ASSERT_EQ(entrada->produtoEnter(QString::fromLatin1(codigo)), EntradaProduto::Resultado::Registrado) << codigo;
        ASSERT_EQ(sessao->estado().QuantidadeItens, 3);
    }

    QString codigoCupom(const QString& numero) const
    {
        // The coupon key comes from the company CNPJ, the series in the ini and the context's
        // document and ECF series, so the tests can predict the keys the cancellation writes.
        return fiscal::codigoCupom({amb.ctx.Empresa.CNPJ, amb.numeracao.lerSerie(), amb.ctx.DocumentoECF, amb.ctx.SerieECF},
                                   numero);
    }

    // A finished coupon of today, as the finalisation leaves it.
    void cupomFechado(const QString& codigo, const QString& numero, QTime hora = QTime(9, 0))
    {
        // Writes through the same stored procedures as the finalisation: one coupon dated
        // amb.agora with a total of 10, and its single item of product 1001 under the key codigo +
        // "001".
        data::CupomInsert c;
        c.CODIGO = codigo;
        c.NUMERO = numero;
        c.ECF = QStringLiteral("NFCE");
        c.DATA = amb.agora.date();
        c.HORA = hora;
        c.QTDE_ITEM = 1;
        c.VALOR_TOTAL = D("10");
        ASSERT_TRUE(amb.modulo->procedimentos().spCupom(c).ok());
        data::CupomItemInsert i;
        i.CODIGO = codigo + QStringLiteral("001");
        i.COD_CUPOM = codigo;
        i.ITEM = 1;
        i.COD_PRODUTO = 1001;
        i.QTDE = D("1");
        ASSERT_TRUE(amb.modulo->procedimentos().spCupom_Item(i).ok());
    }
};

TEST_F(CancelamentoTeste, SegundoDeTresItensGanhaLinhaVermelhaEGravacao)
{
    tresItens();
    const Decimal total = sessao->estado().TotalCupom;
    const Decimal totalItem2 = sessao->grid().linha(1).total;
    // Cancelling item 2 of three appends a fourth grid line and leaves the original line in place.
    ASSERT_TRUE(cancelamento->Cancela_Item(QStringLiteral("2")));

    const CupomGrid& grid = sessao->grid();
    ASSERT_EQ(grid.rowCount(), 4);
    const LinhaCupom& nova = grid.linha(3);
    EXPECT_EQ(nova.item, "002");
    EXPECT_EQ(nova.estilo, EstiloLinha::Cancelado);
    EXPECT_EQ(nova.situacao, 1);
    EXPECT_TRUE(nova.texto.startsWith("<FONT color=\"#FF0000\">Cancelamento do Item            0002  "));
    EXPECT_EQ(grid.celula(3, 7), QString());   // no unit discount on the cancellation line
    EXPECT_EQ(grid.linha(1).situacao, 1);        // the item keeps its look, its state changes
    EXPECT_EQ(grid.linha(1).estilo, EstiloLinha::Item);
    EXPECT_EQ(sessao->estado().QuantidadeItens, 2);
    EXPECT_EQ(sessao->estado().TotalCupom, total - totalItem2);

    // The original temporary row of item 2 is marked 3, and a separate row with cancelado 1 and a
    // key ending in C records the cancellation; the two valid items stay at 0.
    EXPECT_EQ(amb.valor("select cancelado from cupom_item_temp where item = 2 and cancelado <> 1").toInt(), 3);
    EXPECT_EQ(amb.valor("select codigo from cupom_item_temp where item = 2 and cancelado = 1").toString(),
              "1234567800019501NFCE001000000000041002C");
    EXPECT_EQ(amb.valor("select count(*) from cupom_item_temp where cancelado = 0").toInt(), 2);
    EXPECT_EQ(linha.mid(linha.size() - 2), (QStringList{"ITEM 0002 CANCELADO!", "INFORME O PRODUTO..."}));

    // After a restart the coupon comes back the same way.
    SessaoVenda outra(amb.servicos(), amb.ganchos());
    // Rebuilding from the pending coupon must give the same count and total, so the cancellation
    // is kept in the database and not only in memory.
    outra.reconstruir(*outra.cupomPendente());
    EXPECT_EQ(outra.estado().QuantidadeItens, 2);
    EXPECT_EQ(outra.estado().TotalCupom, total - totalItem2);
}

// One case: what is typed, the expected lookup result, and the text the first message must start
// with.
struct CasoBusca {
    const char* digitado;
    BuscaItem::Resultado resultado;
    const char* mensagem;
};

class BuscaTeste : public CancelamentoTeste, public ::testing::WithParamInterface<CasoBusca> {};

TEST_P(BuscaTeste, NumeroDoItemDepoisDeCancelarOSegundo)
{
    tresItens();
    ASSERT_TRUE(cancelamento->Cancela_Item(QStringLiteral("2")));
    linha.clear();
    // Item 2 is already cancelled, so "0002" is refused as cancelled, "9" is past the three items,
    // and "3" is found.
    const BuscaItem b = cancelamento->localizarItem(QString::fromLatin1(GetParam().digitado));
    EXPECT_EQ(b.resultado, GetParam().resultado);
    ASSERT_FALSE(linha.isEmpty());
    EXPECT_TRUE(linha.first().startsWith(QString::fromUtf8(GetParam().mensagem))) << linha.first().toStdString();
    // On any miss, the last message returns the line to its prompt.
    if (b.resultado != BuscaItem::Resultado::Encontrado)
        EXPECT_EQ(linha.last(), "CANCELAR ITEM...");
}

INSTANTIATE_TEST_SUITE_P(Numeros, BuscaTeste, ::testing::Values(
    CasoBusca{"0002", BuscaItem::Resultado::JaCancelado, "ITEM JÁ CANCELADO!"},
    CasoBusca{"9", BuscaItem::Resultado::NaoEncontrado, "ITEM NÃO ENCONTRADO!"},
    CasoBusca{"3", BuscaItem::Resultado::Encontrado, "Cancelar: 003 "}));

TEST_F(CancelamentoTeste, PainelSoAbreComItens)
{
    // Without a coupon the panel stays closed and the line shows nothing.
    EXPECT_FALSE(cancelamento->abrirCancelaItem());   // no coupon: nothing at all
    EXPECT_TRUE(linha.isEmpty());
    ASSERT_EQ(entrada->produtoEnter("1001"), EntradaProduto::Resultado::Registrado);
    // With its only item cancelled the coupon is still open, but the panel still refuses to open
    // and says why.
    ASSERT_TRUE(cancelamento->Cancela_Item("1"));
    EXPECT_FALSE(cancelamento->abrirCancelaItem());
    EXPECT_EQ(linha.last(), QStringLiteral("NÃO EXISTEM ITENS LANÇADOS!"));
}

// The cancelled open coupon is recorded under a number no other coupon has (41 already belongs
// to a cancelled coupon here), the counter moves past it, and no temporary row is left.
TEST_F(CancelamentoTeste, CupomAbertoCanceladoTomaNumeroProprioENaoDeixaLinhas)
{
    tresItens();
    ASSERT_TRUE(cancelamento->Cancela_Item("2"));
    // Occupies the key the cancelled coupon would get under number 41, so the cancellation has to
    // move on to 42.
    cupomFechado(codigoCupom("00000041N") + "CANC1", "00000041N");

    cancelamento->cancelarCupomAutorizado();
    EXPECT_FALSE(sessao->estado().CupomAberto);
    EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), 0);
    EXPECT_EQ(amb.valor("select count(*) from cupom_item_temp").toInt(), 0);
    const QString codigo = codigoCupom("00000042N") + "CANC1";
    EXPECT_EQ(amb.valor("select cancelado from cupom where codigo = ?", {codigo}).toInt(), 1);
    EXPECT_EQ(amb.valor("select numero from cupom where codigo = ?", {codigo}).toString(), "00000042N");
    EXPECT_EQ(amb.valor("select fiscal from cupom where codigo = ?", {codigo}).toInt(), 0);
    // The two valid items and the cancelled one; never the cancellation line.
    EXPECT_EQ(amb.valor("select count(*) from cupom_item where cod_cupom = ? and cancelado = 1", {codigo}).toInt(), 3);
    EXPECT_EQ(amb.valor("select codigo from cupom_item where cod_cupom = ? and item = 3", {codigo}).toString(),
              fiscal::codigoCupomItem({amb.ctx.Empresa.CNPJ, "1", "NFCE", "001"}, "00000042N", 3) + "CANC1");
    EXPECT_EQ(amb.valor("select count(*) from cupom_forma").toInt(), 0);
    // The counter started at 41, the cancelled coupon took 42, so the next non-fiscal number is
    // 43.
    EXPECT_EQ(amb.numeracao.lerNumeroNaoFiscal(), "000000043");
}

// Rows of another coupon in the temporary table never come back with a recovered coupon.
TEST_F(CancelamentoTeste, RecuperacaoLeSoAsLinhasDoCupomAberto)
{
    tresItens();
    const Decimal total = sessao->estado().TotalCupom;
    // A row of coupon 000000007 left in the temporary table must not be read back with the open
    // coupon.
    ASSERT_TRUE(amb.executar("insert into cupom_item_temp (codigo, cod_cupom, item, cod_produto, qtde, valor_unitario, "
                             "valor_total, cancelado) values ('VELHO001', '000000007', 1, 1001, 1, 2.99, 2.99, 0)"));
    SessaoVenda outra(amb.servicos(), amb.ganchos());
    outra.reconstruir(*outra.cupomPendente());
    // Still three items and the same total, and numbering resumes at 4.
    EXPECT_EQ(outra.estado().QuantidadeItens, 3);
    EXPECT_EQ(outra.estado().TotalCupom, total);
    EXPECT_EQ(outra.estado().ProximoItem, 4);
}

TEST_F(CancelamentoTeste, PreVendaGravadaEmDinheiroDepoisCancelada)
{
    // Set before the items, so the coupon is built as a pre-sale.
    sessao->estado().VendaPreVenda = true;
    tresItens();
    const QString codigo = codigoCupom("00000041N") + "CANC1";
    const Decimal total = sessao->estado().TotalCupom;

    cancelamento->Cancela_cupom_aberto();
    EXPECT_FALSE(sessao->estado().CupomAberto);
    EXPECT_FALSE(sessao->estado().VendaPreVenda);
    EXPECT_EQ(amb.valor("select cancelado from cupom where codigo = ?", {codigo}).toInt(), 1);
    // A pre-sale is recorded paid in cash for its full total and then cancelled, with ex 2 and all
    // three items marked.
    EXPECT_EQ(amb.valor("select ex from cupom where codigo = ?", {codigo}).toInt(), 2);
    EXPECT_EQ(amb.valor("select count(*) from cupom_item where cod_cupom = ? and cancelado = 1", {codigo}).toInt(), 3);
    EXPECT_EQ(amb.valor("select forma from cupom_forma where cod_cupom = ?", {codigo}).toString(), "DINHEIRO");
    EXPECT_EQ(data::decimalDe(amb.valor("select valor from cupom_forma where cod_cupom = ?", {codigo})), total);
}

// The pre-sale's coupon is recorded, then cancelled: that very record, even when another coupon
// of today carries a later time.
TEST_F(CancelamentoTeste, PreVendaCanceladaCancelaOProprioRegistroNaoOMaisRecente)
{
    // Another coupon of today at 23:59:59, later than the fixed 10:30, which a search for the
    // latest coupon of the day would pick.
    cupomFechado(QStringLiteral("OUTRO-CUPOM"), QStringLiteral("00000040N"), QTime(23, 59, 59));
    sessao->estado().VendaPreVenda = true;
    tresItens();
    const QString codigo = codigoCupom("00000041N") + "CANC1";

    cancelamento->Cancela_cupom_aberto();
    EXPECT_EQ(amb.valor("select cancelado from cupom where codigo = ?", {codigo}).toInt(), 1);
    EXPECT_EQ(amb.valor("select cancelado from cupom where codigo = 'OUTRO-CUPOM'").toInt(), 0);
    EXPECT_EQ(amb.valor("select count(*) from cupom_item where cod_cupom = 'OUTRO-CUPOM' and cancelado = 1").toInt(), 0);
}

// F4 without an open coupon: the latest coupon of today.
struct CasoFechado {
    const char* nome;
    const char* numero;       // "N" at the end: control coupon, no fiscal call
    bool nfceCancelada;       // the answer of the NFC-e cancellation
    // The cancelado flag the coupon and its item must carry afterwards: 0 when the NFC-e
    // cancellation is refused.
    int canceladoDepois;
    const char* mensagem;
};

class FechadoTeste : public CancelamentoTeste, public ::testing::WithParamInterface<CasoFechado> {};

TEST_P(FechadoTeste, UltimoCupomDoDia)
{
    const CasoFechado& c = GetParam();
    int chamadas = 0;
    // A new Ecf whose fiscal slot counts its calls and answers as the case says. SetUp runs again
    // so the session and the cancellation are built over it.
    amb.ecf = std::make_unique<fiscal::Ecf>(fiscal::ContextoEcf{
        amb.memo, amb.impressora, amb.numeracao, amb.modulo->conexao(), amb.prompts, amb.estadoEcf, amb.ctx.Empresa,
        1, "OPERADOR", [&](const QString&) {
            ++chamadas;
            return QString::fromLatin1(c.nfceCancelada ? "CANCELADO" : "NAO CANCELADO");
        }});
    SetUp();
    const QString codigo = codigoCupom(QString::fromLatin1(c.numero));
    cupomFechado(codigo, QString::fromLatin1(c.numero));

    ASSERT_TRUE(cancelamento->prepararCancelarCupom());
    cancelamento->cancelarCupomAutorizado();
    EXPECT_EQ(amb.valor("select cancelado from cupom where codigo = ?", {codigo}).toInt(), c.canceladoDepois);
    EXPECT_EQ(amb.valor("select cancelado from cupom_item where cod_cupom = ?", {codigo}).toInt(), c.canceladoDepois);
    // A number ending in N is a control coupon and never calls the fiscal side; the others call it
    // exactly once.
    EXPECT_EQ(chamadas, QString::fromLatin1(c.numero).endsWith('N') ? 0 : 1);
    EXPECT_TRUE(linha.join('\n').contains(QString::fromUtf8(c.mensagem)));

    // The same coupon a second time.
    if (c.canceladoDepois == 1) {
        linha.clear();
        cancelamento->cancelarCupomAutorizado();
        EXPECT_TRUE(linha.contains(QStringLiteral("Cupom já foi cancelado ") + QString::fromLatin1(c.numero) + "!"));
        EXPECT_TRUE(amb.prompts.texts().contains(QStringLiteral("Cupom já foi cancelado!")));
        EXPECT_EQ(amb.valor("select ex from cupom where codigo = ?", {codigo}).toInt(), 2);
    }
}

// The third argument names each instance after its case, e.g.
// Casos/FechadoTeste.UltimoCupomDoDia/NFCeCancelada.
INSTANTIATE_TEST_SUITE_P(Casos, FechadoTeste, ::testing::Values(
    CasoFechado{"ControleSemChamadaFiscal", "00000040N", false, 1, "Aguarde! Cancelando cupom 00000040N!"},
    CasoFechado{"NFCeCancelada", "000000040", true, 1, "C A I X A    L I V R E"},
    CasoFechado{"NFCeRecusada", "000000040", false, 0, "NFC-e não CANCELADA"}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST_F(CancelamentoTeste, DiaSemCupons)
{
    // No coupon of today exists in the fresh database.
    cancelamento->Cancela_cupom_fechado();
    EXPECT_EQ(linha.last(), QStringLiteral("Cupom não encontrado!"));
}

} // namespace

// ---- On the sales screen ------------------------------------------------------------------

namespace {

class TelaCancelamentoTeste : public ::testing::Test {
protected:
    AmbienteVenda amb;
    std::unique_ptr<TFrmVenda> tela;

    // Showing the form and processing events lets its startup run before the test types.
    void SetUp() override
    {
        tela = std::make_unique<TFrmVenda>(amb.servicos(), amb.ganchos());
        tela->show();
        QApplication::processEvents();
    }
    // Types the text and presses Return, as an operator confirms a field.
    void digitar(QWidget* onde, const QString& texto)
    {
        QTest::keyClicks(onde, texto);
        QTest::keyClick(onde, Qt::Key_Return);
    }
};

TEST_F(TelaCancelamentoTeste, F5ItemComSenhaDoSupervisor)
{
    for (const char* codigo : {"1001", "1002", "1001"})
        digitar(tela->ed_produto(), QString::fromLatin1(codigo));
    ASSERT_EQ(tela->sessao().estado().QuantidadeItens, 3);

    QTest::keyClick(tela.get(), Qt::Key_F5);
    PainelCancelaItem* painel = tela->cancelamento().painelItem();
    ASSERT_TRUE(painel->isVisible());
    // The item panel opens with 0000 in its editor, which is cleared before typing the item
    // number.
    EXPECT_EQ(painel->editor()->text(), "0000");
    painel->editor()->clear();
    digitar(painel->editor(), "2");
    EXPECT_EQ(painel->rotulo()->text(), "Confirma?");
    ASSERT_TRUE(painel->sim()->isVisible());
    QTest::mouseClick(painel->sim(), Qt::LeftButton);

    PainelSenhaCancelamento* senha = tela->cancelamento().painelSenha();
    ASSERT_TRUE(senha->isVisible());
    EXPECT_EQ(senha->legenda(), "Cancelar Item");
    // 0000 is refused and the panel stays open; 9999 is accepted and closes it.
    digitar(senha->senha(), "0000");   // wrong: the panel stays
    EXPECT_TRUE(senha->isVisible());
    digitar(senha->senha(), "9999");
    EXPECT_FALSE(senha->isVisible());
    // Four grid lines (three items plus the cancellation line) and two items counted.
    EXPECT_EQ(tela->sessao().grid().rowCount(), 4);
    EXPECT_EQ(tela->sessao().estado().QuantidadeItens, 2);
    EXPECT_EQ(tela->lb_itens()->text(), "002");
}

// The cancellation panel checks the supervisor's password too: wrong ones in a row make it wait,
// with the same guard as the supervisor window, and even the right one waits its turn.
TEST_F(TelaCancelamentoTeste, SenhasErradasNoPainelFazemEsperar)
{
    digitar(tela->ed_produto(), "1001");
    QTest::keyClick(tela.get(), Qt::Key_F4);
    PainelSenhaCancelamento* senha = tela->cancelamento().painelSenha();
    ASSERT_TRUE(senha->isVisible());
    // FalhasLivres + 1 wrong passwords, one past the free failures, all counted by the same guard
    // the supervisor window uses.
    for (int i = 0; i < auth::TentativasSenha::FalhasLivres + 1; ++i)
        digitar(senha->senha(), "0000");
    EXPECT_EQ(amb.tentativasSupervisor.falhas(), auth::TentativasSenha::FalhasLivres + 1);
    QStringList vistos;
    auto& linha = tela->sessao().display();
    // The wrapper keeps the screen's own handler running and only records the texts shown.
    linha.aoMudar = [&vistos, antes = linha.aoMudar](const auto& m) {
        vistos << m.texto;
        if (antes)
            antes(m);
    };
    // Even the right password now leaves the panel open and the coupon open, and the line asks the
    // operator to wait.
    digitar(senha->senha(), "9999");
    EXPECT_TRUE(senha->isVisible());
    EXPECT_TRUE(tela->sessao().estado().CupomAberto);
    EXPECT_TRUE(vistos.join(QLatin1Char('|')).contains(QStringLiteral("Aguarde "))) << vistos.join(QLatin1Char('|')).toStdString();
}

TEST_F(TelaCancelamentoTeste, F4CupomAbertoESenha)
{
    digitar(tela->ed_produto(), "1001");
    QTest::keyClick(tela.get(), Qt::Key_F4);
    PainelSenhaCancelamento* senha = tela->cancelamento().painelSenha();
    ASSERT_TRUE(senha->isVisible());
    EXPECT_EQ(senha->legenda(), "Cancelar Cupom");
    digitar(senha->senha(), "9999");
    EXPECT_FALSE(tela->sessao().estado().CupomAberto);
    // The F4 cancellation recorded one cancelled coupon and reset the total shown.
    EXPECT_EQ(amb.valor("select count(*) from cupom where cancelado = 1").toInt(), 1);
    EXPECT_EQ(tela->lb_total()->text(), "R$ 0,00");
}

// The screen's Ctrl keys work while the product field has the focus, although a line edit
// claims Ctrl+C, Ctrl+E and the like for its own editing.
TEST_F(TelaCancelamentoTeste, TeclasDaTelaValemNoCampoDoProduto)
{
    tela->ed_produto()->setFocus();
    // Ctrl+C switches to offline contingency and a second press switches back.
    QTest::keyClick(tela->ed_produto(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(tela->contingencia().LblContingencia()->text(), QStringLiteral("CONTINGÊNCIA OFFLINE"));
    QTest::keyClick(tela->ed_produto(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(tela->contingencia().LblContingencia()->text(), QStringLiteral("ONLINE"));
    // Delete keeps editing the field while no unit price is being changed.
    tela->ed_produto()->setText("1001");
    tela->ed_produto()->setCursorPosition(0);
    // Delete at position 0 removes the first character, so "1001" becomes "001".
    QTest::keyClick(tela->ed_produto(), Qt::Key_Delete);
    EXPECT_EQ(tela->ed_produto()->text(), "001");
}

TEST_F(TelaCancelamentoTeste, StatusOnlineSemPendentes)
{
    EXPECT_EQ(tela->contingencia().LblContingencia()->text(), "ONLINE");
    EXPECT_FALSE(tela->contingencia().btnEnviarNFCe()->isVisible());
    // A key sequence sent to the screen fixes offline contingency.
    QTest::keySequence(tela.get(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(tela->contingencia().LblContingencia()->text(), QStringLiteral("CONTINGÊNCIA OFFLINE"));
    EXPECT_TRUE(tela->contingencia().estado().contingenciaFixa);
}

} // namespace

namespace {

TEST(DescarteNaAbertura, CupomDeixadoAbertoECancelado)
{
    AmbienteVenda amb;
    {
        // A session destroyed in its own scope leaves its coupon open in the temporary tables, as
        // a closed checkout would.
        SessaoVenda anterior(amb.servicos(), amb.ganchos());
        lookups::CatalogoProdutos catalogo(amb.modulo->conexao());
        EntradaProduto entrada(anterior, catalogo);
        ASSERT_EQ(entrada.produtoEnter("1001"), EntradaProduto::Resultado::Registrado);
    }
    // Prompt answers are taken in order: the first question gets No and the second Yes.
    amb.prompts.answerNo();    // do not go on with it
    amb.prompts.answerYes();   // discard it
    TFrmVenda tela(amb.servicos(), amb.ganchos());
    tela.show();
    QApplication::processEvents();
    // The screen discarded the coupon on opening: nothing temporary is left, and the coupon and
    // its item are recorded as cancelled.
    EXPECT_FALSE(tela.sessao().estado().CupomAberto);
    EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), 0);
    EXPECT_EQ(amb.valor("select count(*) from cupom where cancelado = 1").toInt(), 1);
    EXPECT_EQ(amb.valor("select count(*) from cupom_item where cancelado = 1").toInt(), 1);
}

} // namespace
