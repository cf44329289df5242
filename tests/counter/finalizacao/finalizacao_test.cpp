// "Confirmar" on a real checkout database: the sale's rows, the non-fiscal numbering, and the
// recording that is whole or absent when it fails half-way, resumed without repeating the steps
// already marked.
#include "../ambiente.h"

#include "counter/cancelamento.h"
#include "counter/entradaproduto.h"
#include "counter/finalizacao/finalizacao.h"
#include "lookups/catalogo.h"

#include <gtest/gtest.h>

namespace valdoria::counter {
namespace {

using testing::AmbienteVenda;

// The optional is parsed and dereferenced, so the text must be a valid decimal.
Decimal D(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

struct Pagamento {
    const char* forma;
    const char* valor;
};

// The rows keep the given order, each with its position as index. totalizador is their sum, and
// troco the excess over total, e.g. 50.00 for 25.47 gives 24.53.
FechamentoVenda fechamento(Decimal total, std::initializer_list<Pagamento> pagamentos)
{
    FechamentoVenda f;
    f.totalPagar = total;
    int k = 0;
    for (const auto& p : pagamentos) {
        f.linhas[std::size_t(k)] = {QString::fromLatin1(p.forma), k, D(p.valor)};
        f.totalizador += D(p.valor);
        ++k;
    }
    // Not clamped: paying less than the total leaves a negative troco.
    f.troco = f.totalizador - total;
    // Rows beyond those given keep default forms.
    f.valores.FormaPagamento1 = f.linhas[0].forma;
    f.valores.FormaPagamento2 = f.linhas[1].forma;
    f.valores.FormaPagamento3 = f.linhas[2].forma;
    return f;
}

class Finalizacao : public ::testing::Test {
protected:
    AmbienteVenda amb;
    // Declared before their users, so finalizacao and entrada, which refer to the session and the
    // catalogue, are destroyed first.
    std::unique_ptr<SessaoVenda> sessao;
    std::unique_ptr<lookups::CatalogoProdutos> catalogo;
    std::unique_ptr<EntradaProduto> entrada;
    std::unique_ptr<FinalizacaoVenda> finalizacao;

    void SetUp() override
    {
        amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
        // The series is part of the coupon code that the tests rebuild with fiscal::codigoCupom.
        amb.ctx.SerieECF = QStringLiteral("001");
        iniciar();
    }
    // A start of the program: a new session over the same database.
    void iniciar()
    {
        // Both users of the old session are dropped before the session is replaced.
        finalizacao.reset();
        entrada.reset();
        sessao = std::make_unique<SessaoVenda>(amb.servicos(), amb.ganchos());
        catalogo = std::make_unique<lookups::CatalogoProdutos>(amb.modulo->conexao());
        entrada = std::make_unique<EntradaProduto>(*sessao, *catalogo);
        // Default dialogs. Tests that need the instalment dialog swap the finalisation through
        // comDialogo after every iniciar.
        finalizacao = std::make_unique<FinalizacaoVenda>(
            ServicosFinalizacao{*sessao, amb.memo, amb.impressora, {}, {}, false, {}, {}, {}}, DialogosFinalizacao{});
        // Rebuilds the coupon still open in the database, marks included, as a real start would.
        if (const auto p = sessao->cupomPendente())
            sessao->reconstruir(*p);
    }
    // The table name is pasted into the statement, so only the fixed names used in these tests go
    // here.
    int contar(const char* tabela) { return amb.valor(QStringLiteral("select count(*) from ") + QLatin1String(tabela)).toInt(); }
};

// 3 x 8.49 = 25.47 of beans.
TEST_F(Finalizacao, VendaEmDinheiroGravaOCupomComTrocoEONumeroNaoFiscal)
{
    ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    ASSERT_EQ(finalizacao->confirmar(fechamento(D("25.47"), {{"DINHEIRO", "50.00"}})), ResultadoFinalizacao::Concluida);

    const QString codigo = finalizacao->ultimoCodigoCupom();
    // The template's non-fiscal counter stands at 41, so the sale is numbered 00000041N and the
    // counter then reads 000000042.
    EXPECT_EQ(amb.valor("select numero from cupom where codigo = ?", {codigo}).toString(), "00000041N");
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor_total from cupom where codigo = ?", {codigo})), D("25.47"));
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor_pago from cupom where codigo = ?", {codigo})), D("50.00"));
    // Change: 50.00 - 25.47 = 24.53.
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor_troco from cupom where codigo = ?", {codigo})), D("24.53"));
    EXPECT_EQ(amb.valor("select fiscal from cupom where codigo = ?", {codigo}).toInt(), 0);
    EXPECT_EQ(contar("cupom_forma"), 1);
    // The cash row records only what the sale cost, 25.47, not the 50.00 handed over.
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor from cupom_forma where prestacao = 1")), D("25.47"));
    EXPECT_EQ(contar("cupom_item"), 1);
    EXPECT_EQ(contar("cupom_consumidor"), 1);
    EXPECT_EQ(contar("cupom_temp"), 0);
    EXPECT_EQ(contar("cupom_item_temp"), 0);
    EXPECT_EQ(amb.numeracao.lerNumeroNaoFiscal(), "000000042");
    // After a sale the coupon is closed and the display shows the free-checkout text.
    EXPECT_FALSE(sessao->estado().CupomAberto);
    EXPECT_EQ(sessao->display().atual().texto, "C A I X A    L I V R E");
}

TEST_F(Finalizacao, TrocoSaiDaFormaEmDinheiroNaoDoCartao)
{
    ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    ASSERT_EQ(finalizacao->confirmar(fechamento(D("25.47"), {{"CARTAO CREDITO", "20.00"}, {"DINHEIRO", "30.00"}})),
              ResultadoFinalizacao::Concluida);
    // The card keeps its 20.00. The cash row records only 25.47 - 20.00 = 5.47, because the 24.53
    // of change comes out of the cash.
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor from cupom_forma where prestacao = 1")), D("20.00"));
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor from cupom_forma where prestacao = 2")), D("5.47"));
}

// A cancelled item is recorded as cancelled; its cancellation line is not recorded.
TEST_F(Finalizacao, ItemCanceladoGravadoComoCanceladoSemALinhaDeCancelamento)
{
    ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    ASSERT_EQ(entrada->produtoEnter("7899912000016"), EntradaProduto::Resultado::Registrado);
    // Writes an item cancellation by hand. Item 2's row is set to cancelado = 3, and a copy with
    // codigo suffixed 'C', no discount or surcharge and cancelado = 1 is added as its cancellation
    // line.
    ASSERT_TRUE(amb.executar("update cupom_item_temp set cancelado = 3 where item = 2 and cancelado = 0"));
    ASSERT_TRUE(amb.executar("insert into cupom_item_temp (codigo, cod_cupom, item, cod_produto, unidade, qtde, "
                             "valor_unitario, valor_subtotal, valor_desconto, valor_acrescimo, valor_total, cst, aliquota, "
                             "cod_totalizador, cancelado) select codigo || 'C', cod_cupom, item, cod_produto, unidade, qtde, "
                             "valor_unitario, valor_subtotal, 0, 0, valor_total, cst, aliquota, cod_totalizador, 1 "
                             "from cupom_item_temp where item = 2"));
    // A restart rebuilds the coupon from those rows.
    iniciar();
    // Only the beans count after the rebuild: 3 x 8.49 = 25.47.
    ASSERT_EQ(sessao->estado().TotalCupom, D("25.47"));
    ASSERT_EQ(finalizacao->confirmar(fechamento(D("25.47"), {{"DINHEIRO", "25.47"}})), ResultadoFinalizacao::Concluida);
    // Item 1 and the cancelled item 2 are recorded, and the 'C' line is not.
    EXPECT_EQ(contar("cupom_item"), 2);
    EXPECT_EQ(amb.valor("select cancelado from cupom_item where item = 2").toInt(), 1);
    EXPECT_EQ(amb.valor("select cancelado from cupom_item where item = 1").toInt(), 0);
    // The receipt prints only the valid item.
    QStringList recibo;
    for (const auto& l : finalizacao->ultimoRecibo())
        recibo << l.texto;
    EXPECT_TRUE(recibo.join(QString()).contains("FEIJAO"));
    EXPECT_FALSE(recibo.join(QString()).contains("ARROZ"));
}

// A failure in the middle of the recording (the consumer row's key is already taken) leaves
// nothing of the sale behind; the coupon stays open with its marks and a later start finishes it.
TEST_F(Finalizacao, FalhaNoMeioDaGravacaoNaoDeixaNadaEARetomadaConclui)
{
    ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    const fiscal::OrigemCodigo origem{amb.ctx.Empresa.CNPJ, QStringLiteral("1"), amb.ctx.DocumentoECF, amb.ctx.SerieECF};
    // The code the sale would take with number 00000041N. Reserving it in cupom_consumidor makes
    // the recording fail on a duplicate key.
    const QString codigo = fiscal::codigoCupom(origem, QStringLiteral("00000041N"));
    ASSERT_TRUE(amb.executar("insert into cupom_consumidor (codigo, nome) values (?, 'BLOQUEIO')", {codigo}));

    const auto f = fechamento(D("25.47"), {{"DINHEIRO", "30.00"}});
    EXPECT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Falhou);
    EXPECT_EQ(contar("cupom"), 0);
    EXPECT_EQ(contar("cupom_item"), 0);
    EXPECT_EQ(contar("cupom_forma"), 0);
    EXPECT_EQ(contar("cupom_temp"), 1);
    EXPECT_EQ(contar("cupom_item_temp"), 1);
    // The three step marks add up to 3. The steps done before the failed write stay marked, and
    // the restart reads them back.
    EXPECT_EQ(amb.valor("select totalizado + pago1 + finalizado from cupom_temp").toInt(), 3);
    // The counter did not move, because the number was never used.
    EXPECT_EQ(amb.numeracao.lerNumeroNaoFiscal(), "000000041");
    EXPECT_TRUE(amb.prompts.texts().join(QString()).contains("Houveram falhas ao salvar os dados do comprador"));

    ASSERT_TRUE(amb.executar("delete from cupom_consumidor"));
    iniciar();
    // The rebuilt session resumes with totalised and first payment already set, so those steps are
    // not repeated.
    ASSERT_TRUE(sessao->estado().Totalizado);
    ASSERT_TRUE(sessao->estado().Pago1);
    ASSERT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Concluida);
    EXPECT_EQ(contar("cupom"), 1);
    EXPECT_EQ(contar("cupom_item"), 1);
    EXPECT_EQ(contar("cupom_forma"), 1);
    EXPECT_EQ(contar("cupom_temp"), 0);
    // The finished sale keeps the code computed before the failure.
    EXPECT_EQ(finalizacao->ultimoCodigoCupom(), codigo);
    EXPECT_EQ(amb.numeracao.lerNumeroNaoFiscal(), "000000042");
}

// Recorded, then killed before the non-fiscal number advanced: the next sale does not reuse it.
TEST_F(Finalizacao, NumeroNaoFiscalJaGravadoEPulado)
{
    // A cupom row already holds 00000041N while the counter still reads 41, as if the program had
    // died between recording and advancing.
    const fiscal::OrigemCodigo origem{amb.ctx.Empresa.CNPJ, QStringLiteral("1"), amb.ctx.DocumentoECF, amb.ctx.SerieECF};
    ASSERT_TRUE(amb.executar("insert into cupom (codigo, numero) values (?, '00000041N')",
                             {fiscal::codigoCupom(origem, QStringLiteral("00000041N"))}));
    ASSERT_EQ(entrada->produtoEnter("7899912000023"), EntradaProduto::Resultado::Registrado);
    ASSERT_EQ(finalizacao->confirmar(fechamento(D("8.49"), {{"DINHEIRO", "8.49"}})), ResultadoFinalizacao::Concluida);
    // The taken number is skipped: the sale gets 00000042N and the counter moves to 43.
    EXPECT_EQ(amb.valor("select numero from cupom where codigo = ?", {finalizacao->ultimoCodigoCupom()}).toString(),
              "00000042N");
    EXPECT_EQ(amb.numeracao.lerNumeroNaoFiscal(), "000000043");
}


// F4 on an open coupon, then a new sale: the new sale is recorded with its own items only and a
// number of its own; nothing of the cancelled coupon is left in the temporary tables.
TEST_F(Finalizacao, CupomAbertoCanceladoNaoDeixaNadaParaAProximaVenda)
{
    ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    ASSERT_EQ(entrada->produtoEnter("1001"), EntradaProduto::Resultado::Registrado);
    // F4 on the open coupon: it is recorded as cancelled and the temporary rows are cleared.
    CancelamentoVenda(*sessao).cancelarCupomAutorizado();
    ASSERT_FALSE(sessao->estado().CupomAberto);
    EXPECT_EQ(contar("cupom_temp"), 0);
    EXPECT_EQ(contar("cupom_item_temp"), 0);
    const QString cancelado = amb.valor("select numero from cupom where cancelado = 1").toString();

    // The next sale starts from empty temporary tables: one row for its one item.
    ASSERT_EQ(entrada->produtoEnter("7899912000023"), EntradaProduto::Resultado::Registrado);
    EXPECT_EQ(contar("cupom_item_temp"), 1);
    ASSERT_EQ(finalizacao->confirmar(fechamento(D("8.49"), {{"DINHEIRO", "10.00"}})), ResultadoFinalizacao::Concluida);
    const QString codigo = finalizacao->ultimoCodigoCupom();
    EXPECT_EQ(amb.valor("select count(*) from cupom_item where cod_cupom = ?", {codigo}).toInt(), 1);
    EXPECT_EQ(lookups::decimalDe(amb.valor("select sum(valor_total) from cupom_item where cod_cupom = ?", {codigo})),
              D("8.49"));
    const QString vendido = amb.valor("select numero from cupom where codigo = ?", {codigo}).toString();
    EXPECT_NE(vendido, cancelado);
    // Two coupons, two different numbers.
    EXPECT_EQ(amb.valor("select count(distinct numero) from cupom").toInt(), 2);
    EXPECT_EQ(contar("cupom_item_temp"), 0);
}

// Rows of a coupon that ended (left by an older version) meet the next coupon: they are neither
// part of it nor of its recording, and a coupon whose rows disagree with the screen is refused.
TEST_F(Finalizacao, LinhasAlheiasNaoEntramNaVendaEDivergenciaRecusa)
{
    // A leftover item row under another coupon number, 000000007, not part of any open sale.
    ASSERT_TRUE(amb.executar("insert into cupom_item_temp (codigo, cod_cupom, item, cod_produto, qtde, valor_unitario, "
                             "valor_total, cancelado) values ('VELHO001', '000000007', 1, 1001, 1, 2.99, 2.99, 0)"));
    ASSERT_EQ(entrada->produtoEnter("7899912000023"), EntradaProduto::Resultado::Registrado);
    // The new coupon's item is the only row the check counts, so the leftover row is gone or kept
    // out of the count.
    EXPECT_EQ(contar("cupom_item_temp"), 1);   // the new coupon starts clean

    // A row the screen does not show (written behind the sale's back): nothing is issued.
    ASSERT_TRUE(amb.executar("insert into cupom_item_temp (codigo, cod_cupom, item, cod_produto, qtde, valor_unitario, "
                             "valor_total, cancelado) values ('X', ?, 9, 1001, 1, 5.99, 5.99, 0)",
                             {sessao->numeroCupomAberto()}));
    // A row under the open coupon's number that the screen does not show makes the rows disagree.
    // Nothing is recorded and the coupon stays open.
    EXPECT_EQ(finalizacao->confirmar(fechamento(D("8.49"), {{"DINHEIRO", "8.49"}})), ResultadoFinalizacao::Falhou);
    EXPECT_TRUE(amb.prompts.texts().join(QString()).contains("Os itens gravados do cupom não conferem com os da tela"));
    EXPECT_EQ(contar("cupom"), 0);
    EXPECT_TRUE(sessao->estado().CupomAberto);

    ASSERT_TRUE(amb.executar("delete from cupom_item_temp where codigo = 'X'"));
    // Once the extra row is removed, the same closing succeeds with the one item.
    ASSERT_EQ(finalizacao->confirmar(fechamento(D("8.49"), {{"DINHEIRO", "8.49"}})), ResultadoFinalizacao::Concluida);
    EXPECT_EQ(amb.valor("select count(*) from cupom_item").toInt(), 1);
}

// An item whose product left the catalogue would be missing from the NFC-e: refused until the
// operator cancels it.
TEST_F(Finalizacao, ItemSemCadastroRecusaAteSerCancelado)
{
    ASSERT_EQ(entrada->produtoEnter("7899912000023"), EntradaProduto::Resultado::Registrado);
    ASSERT_EQ(entrada->produtoEnter("1001"), EntradaProduto::Resultado::Registrado);
    // Removes the product of item 2 from the catalogue after it was sold.
    ASSERT_TRUE(amb.executar("delete from estoque where codigo = 1001"));
    // The total is read from the session and paid with 100.00 in cash. The sale is refused because
    // an item lost its product.
    EXPECT_EQ(finalizacao->confirmar(fechamento(sessao->estado().TotalCupom, {{"DINHEIRO", "100.00"}})),
              ResultadoFinalizacao::Falhou);
    EXPECT_TRUE(amb.prompts.texts().join(QString()).contains("não está mais no cadastro"));
    EXPECT_EQ(contar("cupom"), 0);

    // Cancelling item 2 removes the item without a product, and the sale then records only the
    // 8.49 item.
    ASSERT_TRUE(CancelamentoVenda(*sessao).Cancela_Item("2"));
    ASSERT_EQ(finalizacao->confirmar(fechamento(D("8.49"), {{"DINHEIRO", "8.49"}})), ResultadoFinalizacao::Concluida);
    EXPECT_EQ(amb.valor("select count(*) from cupom_item where cancelado = 0").toInt(), 1);
}

// A surcharge typed for a coupon whose recording failed and that was then given up does not
// follow the next coupon.
TEST_F(Finalizacao, AcrescimoDeCupomDesistidoNaoPassaAoSeguinte)
{
    ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    const fiscal::OrigemCodigo origem{amb.ctx.Empresa.CNPJ, QStringLiteral("1"), amb.ctx.DocumentoECF, amb.ctx.SerieECF};
    ASSERT_TRUE(amb.executar("insert into cupom_consumidor (codigo, nome) values (?, 'BLOQUEIO')",
                             {fiscal::codigoCupom(origem, QStringLiteral("00000041N"))}));
    // 25.47 plus a 2.00 surcharge gives 27.47 to pay, and the recording is blocked so it fails.
    FechamentoVenda f = fechamento(D("27.47"), {{"DINHEIRO", "30.00"}});
    f.acrescimo = D("2.00");
    ASSERT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Falhou);
    CancelamentoVenda(*sessao).cancelarCupomAutorizado();

    ASSERT_EQ(entrada->produtoEnter("7899912000023"), EntradaProduto::Resultado::Registrado);
    // A second coupon with one 8.49 item, cancelled right away.
    CancelamentoVenda(*sessao).cancelarCupomAutorizado();
    EXPECT_EQ(amb.valor("select count(*) from cupom where cancelado = 1").toInt(), 2);
    // The cancelled 8.49 coupon carries no surcharge, so the 2.00 of the abandoned coupon was not
    // kept.
    EXPECT_EQ(lookups::decimalDe(amb.valor("select valor_acrescimo from cupom where valor_total = 8.49")), Decimal());
}

} // namespace
} // namespace valdoria::counter

namespace valdoria::counter {
namespace {

// The instalment plan the dialog would hand back: three instalments of the amount for customer 2.
DialogosFinalizacao dialogoCrediario(int* aberturas)
{
    // Each opening increments *aberturas, so the counter must outlive the dialogs. It returns
    // customer 2 with three instalments of the given amount, the first due a month from today.
    DialogosFinalizacao d;
    d.informarCrediario = [aberturas](Decimal valor, const QString&) -> std::optional<crediario::VendaCrediario> {
        ++*aberturas;
        crediario::VendaCrediario v;
        v.cliente = {QStringLiteral("2"), QStringLiteral("JOAO"), QStringLiteral("RUA A"), QStringLiteral("111")};
        v.parcelas = crediario::CalcularParcelas(valor, 3, QDate::currentDate().addMonths(1), false);
        return v;
    };
    return d;
}

class FinalizacaoOrigem : public Finalizacao {
protected:
    // Replaces the finalisation with one using d. It must be called again after each iniciar,
    // which restores default dialogs.
    void comDialogo(DialogosFinalizacao d)
    {
        finalizacao = std::make_unique<FinalizacaoVenda>(
            ServicosFinalizacao{*sessao, amb.memo, amb.impressora, {}, {}, false, {}, {}, {}}, std::move(d));
    }
    // Makes the recording fail half-way: the consumer row's key is already taken.
    void bloquearGravacao()
    {
        // The code that sale 00000041N will take. A consumer row already under it makes the
        // recording fail halfway.
        const fiscal::OrigemCodigo origem{amb.ctx.Empresa.CNPJ, QStringLiteral("1"), amb.ctx.DocumentoECF, amb.ctx.SerieECF};
        ASSERT_TRUE(amb.executar("insert into cupom_consumidor (codigo, nome) values (?, 'BLOQUEIO')",
                                 {fiscal::codigoCupom(origem, QStringLiteral("00000041N"))}));
    }
};

// The instalments and the pre-sale's close are part of the sale's recording: both exist exactly
// when the sale does.
TEST_F(FinalizacaoOrigem, ParcelasEConclusaoDaPreVendaExistemExatamenteComAVenda)
{
    int aberturas = 0;
    amb.ctx.Formas.FormasCrediario = {QStringLiteral("CREDIARIO")};
    comDialogo(dialogoCrediario(&aberturas));
    ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    // A pre-sale origin set in the session and also stored for the open coupon. gravarOrigem
    // returns an empty string on success.
    backoffice::OrigemVenda o;
    o.tipo = backoffice::OrigemVenda::PreVenda;
    o.chave = QStringLiteral("0000000101");
    sessao->estado().Origem = o;
    ASSERT_EQ(backoffice::gravarOrigem(amb.modulo->conexao(), sessao->numeroCupomAberto(), o), "");
    auto f = fechamento(D("25.47"), {{"CREDIARIO", "25.47"}});
    f.valores.ValorCrediario = D("25.47");
    f.valores.FormaCrediario = QStringLiteral("CREDIARIO");

    // With the recording blocked: no sale, no instalments and no queued close, while the stored
    // origin stays in venda_origem_temp.
    bloquearGravacao();
    EXPECT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Falhou);
    EXPECT_EQ(contar("cupom"), 0);
    EXPECT_EQ(contar("cupom_crediario"), 0);
    EXPECT_EQ(contar("pendencia_servidor"), 0);
    EXPECT_EQ(contar("venda_origem_temp"), 1);

    ASSERT_TRUE(amb.executar("delete from cupom_consumidor"));
    iniciar();
    // After the restart the origin and the pre-sale flag come back from the database with the open
    // coupon.
    ASSERT_TRUE(sessao->estado().Origem) << "the origin comes back with the open coupon";
    EXPECT_TRUE(sessao->estado().VendaPreVenda);
    comDialogo(dialogoCrediario(&aberturas));
    ASSERT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Concluida)
        << amb.prompts.texts().join(QLatin1Char('|')).toStdString();
    const QString codigo = finalizacao->ultimoCodigoCupom();
    // Three instalments, summing to the 25.47 paid in store credit.
    EXPECT_EQ(contar("cupom_crediario"), 3);
    EXPECT_EQ(lookups::decimalDe(amb.valor("select sum(valor) from cupom_crediario where cod_cupom = ?", {codigo})), D("25.47"));
    EXPECT_EQ(amb.valor("select min(cod_cliente) || '/' || max(descricao) from cupom_crediario").toString(), "2/CREDIARIO");
    EXPECT_EQ(amb.valor("select cod_cliente from cupom where codigo = ?", {codigo}).toInt(), 2);
    // No server here: the close waits in the queue, tied to the sale.
    EXPECT_EQ(amb.valor("select tipo || ' ' || chave || ' ' || cupom from pendencia_servidor").toString(),
              "CONCLUIR_PREVENDA 0000000101 " + codigo);
    EXPECT_EQ(contar("venda_origem_temp"), 0);
    // The dialog opened on both attempts, the failed one included.
    EXPECT_EQ(aberturas, 2);
}

// The pre-sale's customer fills the instalment dialog of that sale only, not of the next one.
TEST_F(FinalizacaoOrigem, ClienteDaPreVendaSoNaPropriaVenda)
{
    amb.ctx.Formas.FormasCrediario = {QStringLiteral("CREDIARIO")};
    QStringList clientes;
    // Each dialog records the customer code it was opened with and answers with one instalment.
    auto dialogo = [&] {
        DialogosFinalizacao d;
        d.informarCrediario = [&clientes](Decimal valor, const QString& cliente) -> std::optional<crediario::VendaCrediario> {
            clientes << cliente;
            crediario::VendaCrediario v;
            v.cliente = {QStringLiteral("2"), QStringLiteral("JOAO"), QStringLiteral("RUA A"), QStringLiteral("111")};
            v.parcelas = crediario::CalcularParcelas(valor, 1, QDate::currentDate().addMonths(1), false);
            return v;
        };
        return d;
    };
    // Both sales run in one session. The second, without a pre-sale, must not inherit the first
    // one's customer.
    for (const bool preVenda : {true, false}) {
        SCOPED_TRACE(preVenda);
        comDialogo(dialogo());
        ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
        if (preVenda) {
            backoffice::OrigemVenda o;
            o.tipo = backoffice::OrigemVenda::PreVenda;
            o.chave = QStringLiteral("0000000101");
            o.cliente = QStringLiteral("000002");
            sessao->estado().Origem = o;
            sessao->estado().VendaPreVenda = true;
            sessao->estado().CodigoClienteOrigem = o.cliente;
        }
        auto f = fechamento(D("25.47"), {{"CREDIARIO", "25.47"}});
        f.valores.ValorCrediario = D("25.47");
        f.valores.FormaCrediario = QStringLiteral("CREDIARIO");
        ASSERT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Concluida)
            << amb.prompts.texts().join(QLatin1Char('|')).toStdString();
    }
    // The first opening received the pre-sale's customer 000002, the second an empty code.
    EXPECT_EQ(clientes, (QStringList{QStringLiteral("000002"), QString()}));
}

// What the instalment dialog showed and its vehicle panel go to the sale's consumer record.
TEST_F(FinalizacaoOrigem, ClienteEVeiculoDoCrediarioNoConsumidorDaVenda)
{
    amb.ctx.Formas.FormasCrediario = {QStringLiteral("CREDIARIO")};
    DialogosFinalizacao d;
    d.informarCrediario = [](Decimal valor, const QString&) -> std::optional<crediario::VendaCrediario> {
        crediario::VendaCrediario v;
        v.cliente = {QStringLiteral("2"), QStringLiteral("JOAO"), QStringLiteral("RUA A"), QStringLiteral("111"),
                     QStringLiteral("45"), QStringLiteral("CENTRO"), QStringLiteral("CAXIAS DO SUL"), QStringLiteral("RS"),
                     QStringLiteral("95020-000")};
        v.parcelas = crediario::CalcularParcelas(valor, 2, QDate::currentDate().addMonths(1), false);
        v.placa = QStringLiteral("IAB1C23");
        v.km = QStringLiteral("120500");
        v.vendedor = QStringLiteral("3");
        return v;
    };
    comDialogo(std::move(d));
    ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    auto f = fechamento(D("25.47"), {{"CREDIARIO", "25.47"}});
    f.valores.ValorCrediario = D("25.47");
    f.valores.FormaCrediario = QStringLiteral("CREDIARIO");
    ASSERT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Concluida)
        << amb.prompts.texts().join(QLatin1Char('|')).toStdString();
    // City, state, postcode, plate, kilometres and seller from the dialog end up in the sale's
    // consumer row.
    EXPECT_EQ(amb.valor("select cidade || '/' || uf || '/' || cep || '/' || placa || '/' || km || '/' || "
                        "vendedor from cupom_consumidor where codigo = ?",
                        {finalizacao->ultimoCodigoCupom()})
                  .toString(),
              "CAXIAS DO SUL/RS/95020-000/IAB1C23/120500/3");
}

TEST_F(FinalizacaoOrigem, CrediarioAcimaDoValorAPagarRecusado)
{
    int aberturas = 0;
    comDialogo(dialogoCrediario(&aberturas));
    ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    // The 30.00 of store credit exceeds the 25.47 due.
    auto f = fechamento(D("25.47"), {{"CREDIARIO", "30.00"}});
    f.valores.ValorCrediario = D("30.00");
    // The closing stops before opening the instalment dialog, so aberturas stays 0, no sale is
    // recorded and the prompt says the amount is above the amount to pay.
    EXPECT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Interrompida);
    EXPECT_EQ(aberturas, 0);
    EXPECT_EQ(contar("cupom"), 0);
    EXPECT_TRUE(amb.prompts.texts().join(QString()).contains("maior que o valor a pagar"));
}

} // namespace
} // namespace valdoria::counter
