/*
 * Tests the cash-register screens and functions of valdoria::cash against the AmbienteCaixa
 * fixture: opening the day, purging old pre-sales and pending fuellings, withdrawals and supplies
 * written locally and to the server's cash book, the closing summary and period reports, pump
 * meter lines and the meter-excess coupon. Purges reach the sales screen only through VendaPurga
 * callbacks, which VendaGravada turns into an ordered list of call strings for each test to
 * compare. Results are read back as database rows through SQL or as printed receipts through
 * pdftotext. Several tests recompute the same totals with independent SQL or by hand to
 * cross-check the code under test.
 */
#include "ambiente.h"

#include "cash/telas.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTest>

using namespace valdoria;
using namespace valdoria::cash;
using namespace valdoria::cash::teste;

namespace {

// Parses and dereferences with no check, so it is only for literals known to parse, such as
// "250.75".
Decimal dec(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

// What the purges asked the sales screen to do.
struct VendaGravada {
    // One string per callback, in call order, so a test can compare the whole sequence or look for
    // one entry.
    QStringList chamadas;
    // What abreVenda returns; setting it false makes the sales screen refuse to open the purge
    // coupon.
    bool abre = true;
    VendaPurga purga()
    {
        VendaPurga v;
        // The flag picks the label, so a fuelling purge and a pre-sale purge can be told apart in
        // chamadas.
        v.abreVenda = [this](bool abastecimento) {
            chamadas << (abastecimento ? "abre abastecimento" : "abre pre-venda");
            return abre;
        };
        v.registraItem = [this](const ItemPendente& i) {
            // Encodes product, quantity to three places and total to two, e.g. product 1001, 2
            // units, 55.80 gives "item 1001 2.000 55.80".
            chamadas << "item " + QString::number(i.codProduto) + " " + i.qtde.toString(3) + " " + i.total.toString(2);
        };
        v.cancelaCupom = [this](const QString& ref) { chamadas << "cancela " + ref; };
        return v;
    }
};

} // namespace

// ---- Opening --------------------------------------------------------------------------------

class Abertura : public AmbienteCaixa, public ::testing::WithParamInterface<bool> {};

TEST_P(Abertura, ConfirmarAbreODiaLocalmenteEOfereceSuprimento)
{
    const bool querSuprimento = GetParam();
    // Queues the only answer, the one to the supply question checked below.
    querSuprimento ? prompts.answerYes() : prompts.answerNo();
    int suprimentos = 0;
    VendaGravada venda;
    TfrmCaixa_Abertura tela(servicos, venda.purga(), [&] { ++suprimentos; });
    // Starts with the day not open, so a true CaixaAberto afterwards can only come from confirmar.
    ctx.CaixaAberto = false;

    ASSERT_TRUE(tela.confirmar());

    const QVariantList config = sql("select caixa_situacao, caixa_data_movto, caixa_coo_inicial from config where codigo = 0");
    EXPECT_EQ(config[0].toString(), "ABERTO");
    EXPECT_EQ(config[1].toDate(), hoje);
    // The opening COO recorded in config is the current non-fiscal number that numeracao reads
    // from the ini file.
    EXPECT_EQ(config[2].toString(), numeracao.lerNumeroNaoFiscal());
    EXPECT_TRUE(ctx.CaixaAberto);
    EXPECT_EQ(suprimentos, querSuprimento ? 1 : 0);
    EXPECT_EQ(prompts.lastText(), "Deseja lançar algum suprimento?");
    // The opening never touches the server's register.
    EXPECT_EQ(sqlServidor("select count(*) from C000044")[0].toInt(), 0);
    // The day is opened on hoje, so the situation needs no close on hoje but does on the next day.
    const auto s = lerSituacaoCaixa(local, prompts);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->exigeFechamento(hoje));
    EXPECT_TRUE(s->exigeFechamento(hoje.addDays(1)));
}
INSTANTIATE_TEST_SUITE_P(Caixa, Abertura, ::testing::Bool());

struct CasoPreVenda {
    // Offline, no purge happens even for a pre-sale five days old.
    bool servidorOnline;
    int diasAntes;        // pre-sale dated this many days before the movement date
    bool purgada;
};

class PurgaAbertura : public AmbienteCaixa, public ::testing::WithParamInterface<CasoPreVenda> {};

TEST_P(PurgaAbertura, PreVendasDeAteDoisDiasAntesViramCuponsCancelados)
{
    const CasoPreVenda c = GetParam();
    ctx.ServidorOnline = c.servidorOnline;
    // Dates pre-sale 0000000001 and its items diasAntes days before hoje; two days back is purged,
    // one day back is not.
    sqlServidor("update C000074 set DATA = ? where CODIGO = '0000000001'", {hoje.addDays(-c.diasAntes)});
    sqlServidor("update C000075 set DATA = ? where NUMERONOTA = '0000000001'", {hoje.addDays(-c.diasAntes)});
    VendaGravada venda;
    TfrmCaixa_Abertura tela(servicos, venda.purga(), {});
    tela.processarPendencias();

    if (!c.purgada) {
        EXPECT_TRUE(venda.chamadas.isEmpty()) << venda.chamadas.join(", ").toStdString();
        return;
    }
    // Five calls: the open, the items and the cancel; only the first, one item and the last are
    // pinned, the cancel naming "PV" plus the pre-sale code.
    ASSERT_EQ(venda.chamadas.size(), 5) << venda.chamadas.join(", ").toStdString();
    EXPECT_EQ(venda.chamadas.front(), "abre pre-venda");
    EXPECT_TRUE(venda.chamadas.contains("item 1001 2.000 55.80"));
    EXPECT_EQ(venda.chamadas.back(), "cancela PV0000000001");
    EXPECT_EQ(tela.gridPreVendas()->rowCount(), 0);
}
INSTANTIATE_TEST_SUITE_P(Caixa, PurgaAbertura,
                         ::testing::Values(CasoPreVenda{true, 2, true}, CasoPreVenda{true, 1, false},
                                           CasoPreVenda{false, 5, false}));

TEST_F(AmbienteCaixa, PreVendaQueNaoAbreCupomParaAPurgaComAviso)
{
    // Every pre-sale is dated three days back, so with a cutoff two days before hoje the listing
    // returns the two pre-sales of the server template.
    sqlServidor("update C000074 set DATA = ?", {hoje.addDays(-3)});
    const auto lista = preVendasPendentes(servidor, hoje.addDays(-2), prompts);
    ASSERT_TRUE(lista);
    ASSERT_EQ(lista->size(), 2u);
    VendaGravada venda;
    venda.abre = false;
    VendaPurga purga = venda.purga();
    // When abreVenda returns false the purge stops after that one call, with no item or cancel,
    // returns false and warns that it will repeat after the Z reduction.
    EXPECT_FALSE(purgarPreVendas(*lista, servidor, purga, prompts, false, QStringLiteral("001")));
    EXPECT_EQ(venda.chamadas, QStringList{"abre pre-venda"});
    EXPECT_EQ(prompts.lastText(), "Não foi possível cancelar as pré-vendas!\rO sistema repetirá o processo após a "
                                  "emissão da redução Z!");
}

class AbastecimentosAbertura : public AmbienteCaixa, public ::testing::WithParamInterface<std::pair<bool, bool>> {};

TEST_P(AbastecimentosAbertura, SoDoisSimCancelamOsAbastecimentosPendentes)
{
    // Two yes/no answers are queued; only Yes then Yes purges, the other two cases leave the
    // fuelling in the grid.
    const auto [primeira, segunda] = GetParam();
    ctx.ConfigPDV.RAMO_ATIVIDADE = 4;
    ctx.ServidorOnline = false;
    const int produto = sql("select min(codigo) from estoque")[0].toInt();
    // Fuelling 7 has situacao 0 and is the pending one; fuelling 8, with situacao 1, yields no
    // item and no grid row.
    sql("insert into posto_abastecimento (codigo, bomba, bico, data, hora, cod_produto, qtde, unitario, total, ei, ef, "
        "situacao, tanque) values (7, '1', '2', ?, '08:00', ?, 10.5, 6.00, 63.00, 1234.5, 1245, 0, 'T1')",
        {hoje.addDays(-1), produto});
    sql("insert into posto_abastecimento (codigo, bomba, bico, data, hora, cod_produto, qtde, unitario, total, ei, ef, "
        "situacao) values (8, '1', '2', ?, '08:10', ?, 1, 6.00, 6.00, 1245, 1246, 1)",
        {hoje.addDays(-1), produto});
    primeira ? prompts.answerYes() : prompts.answerNo();
    segunda ? prompts.answerYes() : prompts.answerNo();
    VendaGravada venda;
    TfrmCaixa_Abertura tela(servicos, venda.purga(), {});
    tela.processarPendencias();

    if (primeira && segunda) {
        // The cancel reference joins pump, nozzle and both meters as six digits: EI 1234.5 becomes
        // 123450 and EF 1245 becomes 124500.
        EXPECT_EQ(venda.chamadas, (QStringList{"abre abastecimento", "item " + QString::number(produto) + " 10.500 63.00",
                                               "cancela Bomba1Bico2EI123450EF124500"}));
        EXPECT_EQ(tela.gridAbastecimentos()->rowCount(), 0);
    } else {
        EXPECT_TRUE(venda.chamadas.isEmpty());
        EXPECT_EQ(tela.gridAbastecimentos()->rowCount(), 1);
    }
}
INSTANTIATE_TEST_SUITE_P(Caixa, AbastecimentosAbertura,
                         ::testing::Values(std::pair{true, true}, std::pair{true, false}, std::pair{false, true}));

// ---- Withdrawal and supply --------------------------------------------------------------------

struct CasoMovimento {
    Movimento tipo;
    const char* valor;
    const char* texto;
    const char* descricao;   // NAO_FISCAL
    const char* historico;   // C000044
    double saida, entrada;
    const char* conta;
    int movimento;
};

class Movimentos : public AmbienteCaixa, public ::testing::WithParamInterface<CasoMovimento> {};

TEST_P(Movimentos, ImprimeGravaNaoFiscalELivroCaixaDoServidor)
{
    const CasoMovimento c = GetParam();
    // Puts the back-office sequence of C000044 at 41, so the movement should take code 000042 and
    // leave the sequence at 42.
    sqlServidor("update C000000 set SEQUENCIA = 41 where CODIGO = '000044'");
    sqlServidor("update or insert into C000000 (CODIGO, SEQUENCIA) values ('000044', 41) matching (CODIGO)");
    MovimentoCaixa m(servicos);
    ASSERT_EQ(m.confirmar(c.tipo, dec(c.valor), c.texto), ResultadoMovimento::Registrado) << prompts.lastText().toStdString();

    // The local non-fiscal row: denomination "CN", empty indice, null grg, ECF "NFCE", dated hoje.
    const QVariantList nf = sql("select descricao, valor, denominacao, indice, grg, ecf, data from nao_fiscal");
    ASSERT_FALSE(nf.isEmpty());
    EXPECT_EQ(nf[0].toString(), c.descricao);
    EXPECT_EQ(*Decimal::parse(nf[1].toString()), dec(c.valor));
    EXPECT_EQ(nf[2].toString(), "CN");
    EXPECT_TRUE(nf[3].toString().isEmpty());
    EXPECT_TRUE(nf[4].isNull());
    EXPECT_EQ(nf[5].toString(), "NFCE");
    EXPECT_EQ(nf[6].toDate(), hoje);

    const QVariantList livro = sqlServidor("select codigo, codcaixa, codoperador, data, saida, entrada, valor, codconta, "
                                           "movimento, historico from C000044");
    ASSERT_FALSE(livro.isEmpty());
    EXPECT_EQ(livro[0].toString(), "000042");
    EXPECT_EQ(livro[1].toString(), "000001");
    EXPECT_EQ(livro[2].toString(), "000001");
    EXPECT_EQ(livro[3].toDate(), hoje);
    // A withdrawal fills saida and a supply fills entrada, the other staying zero; accounts and
    // movement codes come from the case table.
    EXPECT_EQ(livro[4].toDouble(), c.saida);
    EXPECT_EQ(livro[5].toDouble(), c.entrada);
    EXPECT_EQ(*Decimal::parse(livro[6].toString()), dec(c.valor));
    EXPECT_EQ(livro[7].toString(), c.conta);
    EXPECT_EQ(livro[8].toInt(), c.movimento);
    EXPECT_EQ(livro[9].toString(), c.historico);
    // The back office moved its sequence on: the next movement gets a new key.
    EXPECT_EQ(sqlServidor("select sequencia from C000000 where codigo = '000044'")[0].toInt(), 42);
    ASSERT_EQ(m.confirmar(c.tipo, dec(c.valor), c.texto), ResultadoMovimento::Registrado);
    // A second confirm of the same movement must get its own key, giving two distinct codes.
    EXPECT_EQ(sqlServidor("select count(distinct codigo) from C000044")[0].toInt(), 2);

    // Only withdrawals have their receipt checked; the amount appears in Brazilian format, 250.75
    // as "250,75".
    if (c.tipo == Movimento::Sangria) {
        ASSERT_FALSE(impressora.arquivosPdf().isEmpty());
        const QString texto = textoPdf(impressora.arquivosPdf().front()).join('\n');
        EXPECT_TRUE(texto.contains("001 SANGRIA")) << texto.toStdString();
        EXPECT_TRUE(texto.contains("NAO E DOCUMENTO FISCAL")) << texto.toStdString();
        EXPECT_TRUE(texto.contains("250,75")) << texto.toStdString();
    }
}
// An empty withdrawal text falls back to "Retirada de Caixa"; a supply's history is "Suprimento de
// Caixa" even with the form "DINHEIRO" as its text.
INSTANTIATE_TEST_SUITE_P(
    Caixa, Movimentos,
    ::testing::Values(CasoMovimento{Movimento::Sangria, "250.75", "Malote banco", "SANGRIA", "Malote banco", 250.75, 0,
                                    "299999", 2},
                      CasoMovimento{Movimento::Sangria, "250.75", "", "SANGRIA", "Retirada de Caixa", 250.75, 0,
                                    "299999", 2},
                      CasoMovimento{Movimento::Suprimento, "80", "DINHEIRO", "SUPRIMENTO", "Suprimento de Caixa", 0, 80,
                                    "199999", 1}));

struct CasoRecusa {
    Movimento tipo;
    const char* valor;
    const char* texto;
    int situacaoServidor;
    ResultadoMovimento esperado;
    const char* mensagem;
};

class MovimentoRecusado : public AmbienteCaixa, public ::testing::WithParamInterface<CasoRecusa> {};

TEST_P(MovimentoRecusado, NadaEGravadoNemImpresso)
{
    const CasoRecusa c = GetParam();
    // SITUACAO 2 on the server's register 000001 gives CaixaFechado; the other cases are refused
    // for value or form before any write or print.
    sqlServidor("update C000045 set SITUACAO = ? where CODIGO = '000001'", {c.situacaoServidor});
    EXPECT_EQ(MovimentoCaixa(servicos).confirmar(c.tipo, dec(c.valor), c.texto), c.esperado);
    EXPECT_EQ(prompts.lastText(), c.mensagem);
    EXPECT_EQ(sql("select count(*) from nao_fiscal")[0].toInt(), 0);
    EXPECT_EQ(sqlServidor("select count(*) from C000044")[0].toInt(), 0);
    EXPECT_TRUE(impressora.arquivosPdf().isEmpty());
}
// A zero or negative value is refused for both kinds; an empty form is refused for a supply, while
// a withdrawal with empty text goes through elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Caixa, MovimentoRecusado,
    ::testing::Values(
        CasoRecusa{Movimento::Sangria, "0", "", 1, ResultadoMovimento::ValorInvalido, "Favor informar um valor MAIOR que ZERO!"},
        CasoRecusa{Movimento::Suprimento, "-5", "DINHEIRO", 1, ResultadoMovimento::ValorInvalido,
                   "Favor informar um valor MAIOR que ZERO!"},
        CasoRecusa{Movimento::Suprimento, "5", "", 1, ResultadoMovimento::SemForma, "Favor selecionar uma forma!"},
        CasoRecusa{Movimento::Sangria, "5", "", 2, ResultadoMovimento::CaixaFechado,
                   "Caixa 1 esta fechado. Favor verificar."}));

TEST_F(AmbienteCaixa, ServidorForaDoArPerguntaERepeteAposReconectar)
{
    // Kept so the reconnect hook can reopen the same database after close.
    const data::ConnectionSettings banco = servidor.settings();
    servidor.close();
    int reconexoes = 0;
    // The first reconnect leaves the server closed and the second reopens it; each attempt is
    // preceded by a Yes to the retry question.
    servicos.reconectarServidor = [&] {
        if (++reconexoes == 2)
            servidor.open(banco);
    };
    prompts.answerYes();
    prompts.answerYes();
    EXPECT_EQ(MovimentoCaixa(servicos).confirmar(Movimento::Sangria, dec("10"), ""), ResultadoMovimento::Registrado);
    EXPECT_EQ(reconexoes, 2);
    // The first prompt is the "could not access" message followed by the driver's own message.
    EXPECT_TRUE(prompts.texts().first().startsWith("Não foi possível acessar o caixa no servidor!\rMensagem: "));
    EXPECT_EQ(sqlServidor("select count(*) from C000044")[0].toInt(), 1);

    servidor.close();
    prompts.answerNo();
    // Answering No gives SemServidor; the local non-fiscal count stays 1, the row of the first
    // movement, so the refused one wrote nothing locally.
    EXPECT_EQ(MovimentoCaixa(servicos).confirmar(Movimento::Sangria, dec("10"), ""), ResultadoMovimento::SemServidor);
    EXPECT_EQ(sql("select count(*) from nao_fiscal")[0].toInt(), 1);
}

// ---- A day of sales: the closing summary and the period report ---------------------------------

class DiaDeVendas : public AmbienteCaixa {
protected:
    void SetUp() override
    {
        // The day: four coupons on hoje (coupon 3 cancelled) and one the day before, withdrawals
        // of 300 and 20, a supply of 50.25, and a zero-valued closing report record.
        AmbienteCaixa::SetUp();
        // coupon: number, date, cancelled, coupon discount, surcharge, items {cst, rate, total, item discount,
        // item surcharge, cancelled}, payments {form, amount}, operator
        cupom(1, hoje, 0, "0", "0", {{"000", "17", "10.00", "0", "0", 0}, {"060", "0", "5.50", "0.50", "0", 0}},
              {{"DINHEIRO", "15.50"}}, 1);
        // Coupon 2 totals its live items 20.00 + 3.33 = 23.33, skipping the cancelled 7.00, then
        // minus 1.00 plus 0.30 gives 22.63, paid as 10.00 + 12.63.
        cupom(2, hoje, 0, "1.00", "0.30", {{"000", "17", "20.00", "0", "0", 0}, {"040", "0", "3.33", "0", "0.10", 0},
                                           {"000", "12", "7.00", "0", "0", 1}},
              {{"DINHEIRO", "10.00"}, {"CARTÃO DE DÉBITO", "12.63"}}, 1);
        cupom(3, hoje, 1, "0", "0", {{"000", "17", "99.90", "2.00", "0", 0}}, {{"DINHEIRO", "99.90"}}, 1);
        cupom(4, hoje, 0, "0", "0", {{"000", "7", "1234.56", "0", "0", 0}}, {{"CARTÃO DE CRÉDITO", "1234.56"}}, 2);
        cupom(5, hoje.addDays(-1), 0, "0", "0", {{"000", "17", "42.00", "0", "0", 0}}, {{"DINHEIRO", "42.00"}}, 1);
        MovimentoCaixa m(servicos);
        m.confirmar(Movimento::Sangria, dec("300"), "");
        m.confirmar(Movimento::Suprimento, dec("50.25"), "DINHEIRO");
        m.confirmar(Movimento::Sangria, dec("20"), "troco");
        ASSERT_TRUE(registrarNaoFiscal(servicos, TipoNaoFiscal::RelatorioFechamento, Decimal()));
    }

    struct Item { const char *cst, *aliquota, *total, *desconto, *acrescimo; int cancelado; };
    struct Forma { const char *forma, *valor; };

    void cupom(int numero, QDate data, int cancelado, const char* desconto, const char* acrescimo,
               std::vector<Item> itens, std::vector<Forma> formas, int operador)
    {
        data::Procedimentos sp(local);
        // Code "CP" plus the number in six digits, e.g. CP000002.
        const QString codigo = QString("CP%1").arg(numero, 6, 10, QChar('0'));
        // The coupon total counts only items not cancelled, before the coupon's own discount and
        // surcharge.
        Decimal total;
        for (const Item& i : itens)
            if (!i.cancelado)
                total += dec(i.total);
        total = total - dec(desconto) + dec(acrescimo);
        data::CupomInsert c;
        c.CODIGO = codigo;
        // Stored as the program stores them: nine places, non-fiscal ones ending in "N".
        c.NUMERO = numero == 3 ? QString("%1N").arg(numero, 8, 10, QChar('0')) : QString("%1").arg(numero, 9, 10, QChar('0'));
        c.ECF = "NFCE";
        c.DATA = data;
        // Minutes equal the number, so the coupons' times follow their numbers.
        c.HORA = QTime(9, numero);
        c.QTDE_ITEM = int(itens.size());
        c.VALOR_PRODUTO = total;
        c.VALOR_DESCONTO = dec(desconto);
        c.VALOR_ACRESCIMO = dec(acrescimo);
        c.VALOR_TOTAL = c.VALOR_PAGO = total;
        c.CANCELADO = cancelado;
        c.COD_CAIXA = operador;
        c.ECF_CAIXA = "001";
        c.NOME_CONSUMIDOR = numero == 2 ? "Cliente Com Um Nome Muito Comprido Ltda" : "";
        // On failure the insert is called again only to fetch its error text for the message.
        ASSERT_TRUE(sp.spCupom(c).ok()) << sp.spCupom(c).erro.toStdString();
        int n = 0;
        for (const Item& i : itens) {
            data::CupomItemInsert it;
            it.CODIGO = codigo + QString::number(++n);
            it.COD_CUPOM = codigo;
            it.ITEM = n;
            // Every item is product 1, quantity 1, so unit price, subtotal and total are all the
            // item's amount.
            it.COD_PRODUTO = 1;
            it.QTDE = Decimal::fromInt(1);
            it.VALOR_UNITARIO = it.VALOR_SUBTOTAL = dec(i.total);
            it.VALOR_DESCONTO = dec(i.desconto);
            it.VALOR_ACRESCIMO = dec(i.acrescimo);
            it.VALOR_TOTAL = dec(i.total);
            it.CST = i.cst;
            it.ALIQUOTA = dec(i.aliquota);
            it.CANCELADO = i.cancelado;
            ASSERT_TRUE(sp.spCupom_Item(it).ok());
        }
        n = 0;
        for (const Forma& f : formas) {
            data::CupomFormaInsert cf{codigo + "F" + QString::number(++n), codigo, f.forma, dec(f.valor), 1, "CUPOM FISCAL"};
            ASSERT_TRUE(sp.spCupom_Forma(cf).ok());
        }
    }
};

TEST_F(DiaDeVendas, ResumoDoFechamentoBateComAsSomasDoDia)
{
    const auto r = calcularResumo(local, hoje, prompts);
    ASSERT_TRUE(r);
    const QVariantList d{hoje};
    // Computed another way: conditional sums over the whole tables instead of filtered ones.
    EXPECT_EQ(r->totalVendido, somaSql("select sum(case when cancelado = 0 and data = ? then valor_total else 0 end) from cupom", d));
    EXPECT_EQ(r->cancelamento, somaSql("select sum(case when cancelado = 1 and data = ? then valor_total else 0 end) from cupom", d));
    EXPECT_EQ(r->desconto,
              somaSql("select (select sum(i.valor_desconto) from cupom_item i where i.cancelado = 0 and exists "
                      "(select 1 from cupom c where c.codigo = i.cod_cupom and c.data = ?)) + "
                      "(select sum(valor_desconto) from cupom where cancelado = 0 and data = ?) from rdb$database",
                      {hoje, hoje}));
    EXPECT_EQ(r->acrescimo,
              somaSql("select (select sum(i.valor_acrescimo) from cupom_item i where i.cancelado = 0 and exists "
                      "(select 1 from cupom c where c.codigo = i.cod_cupom and c.data = ?)) + "
                      "(select sum(valor_acrescimo) from cupom where cancelado = 0 and data = ?) from rdb$database",
                      {hoje, hoje}));
    // And by hand: coupons 1, 2 and 4 stand; coupon 3 is cancelled; coupon 5 is yesterday's.
    EXPECT_EQ(r->totalVendido, dec("15.50") + dec("22.63") + dec("1234.56"));
    EXPECT_EQ(r->cancelamento, dec("99.90"));
    // Item discounts are filtered only by the item's own flag, so the 2.00 on cancelled coupon 3
    // counts, while the coupon-level 1.00 counts only on standing coupons: 0.50 + 2.00 + 1.00.
    EXPECT_EQ(r->desconto, dec("0.50") + dec("2.00") + dec("1.00"));
    // Coupon 2's item surcharge 0.10 plus its coupon surcharge 0.30.
    EXPECT_EQ(r->acrescimo, dec("0.10") + dec("0.30"));

    Decimal somaFormas;
    for (const LinhaResumo& f : r->formas) {
        EXPECT_EQ(f.valor, somaSql("select sum(cf.valor) from cupom_forma cf join cupom c on c.codigo = cf.cod_cupom "
                                   "where c.data = ? and c.cancelado = 0 and cf.forma = ?",
                                   {hoje, f.descricao}))
            << f.descricao.toStdString();
        somaFormas += f.valor;
    }
    EXPECT_EQ(r->formas.size(), 3u);
    // The forms add back to the total sold: cash 15.50 + 10.00, debit 12.63 and credit 1234.56
    // give 1272.69.
    EXPECT_EQ(somaFormas, r->totalVendido);

    std::map<QString, Decimal> aliquotas;
    for (const LinhaResumo& a : r->aliquotas)
        aliquotas[a.descricao] += a.valor;
    // Rates print as the rate times 100 in four digits; 1700 gathers 10.00 + 20.00, and 1200 holds
    // coupon 2's cancelled 7.00, so cancelled items stay in this grouping while cancelled coupon 3
    // does not.
    EXPECT_EQ(aliquotas, (std::map<QString, Decimal>{{"1700", dec("30.00")}, {"FF", dec("5.50")}, {"II", dec("3.33")},
                                                     {"1200", dec("7.00")}, {"0700", dec("1234.56")}}));

    // One line per non-fiscal description of the day, each checked against its own SQL sum.
    ASSERT_EQ(r->outros.size(), 3u);
    for (const LinhaResumo& o : r->outros)
        EXPECT_EQ(o.valor, somaSql("select sum(valor) from nao_fiscal where data = ? and descricao = ?", {hoje, o.descricao}))
            << o.descricao.toStdString();
    EXPECT_EQ(r->outros[0].id, "00");
    EXPECT_EQ(r->outros[2].id, "RG");
}

TEST_F(DiaDeVendas, ResumoImpressoTemUmaLinhaPorTotal)
{
    const auto r = calcularResumo(local, hoje, prompts);
    ASSERT_TRUE(r);
    ASSERT_TRUE(imprimirLinhas(servicos, textoResumo(*r, servicos, hoje)));
    const QStringList pdf = textoPdf(impressora.arquivosPdf().back());
    // The withdrawal total 320,00 is 300 plus 20; the values follow the Brazilian thousands and
    // decimal marks.
    for (const QString& esperado : {QString("RELATORIO DE CONFERENCIA DE CAIXA"), QString("Data Movimento: 10/03/2026"),
                                    QString("Total Vendido............... 1.272,69"),
                                    QString("Cancelamento................ 99,90"), QString("FORMAS DE PAGAMENTO"),
                                    QString("SANGRIA..................... 320,00"),
                                    QString("SUPRIMENTO.................. 50,25"), QString("Operador: 000001 Ana Souza")})
        EXPECT_TRUE(pdf.contains(esperado)) << esperado.toStdString() << "\n" << pdf.join('\n').toStdString();
}

TEST(LinhaResumo, DescricaoPontilhadaEValorSempreInteiro)
{
    // Each line is 38 columns: the description has accents removed and is dotted out, the value is
    // right-aligned; "Total Vendido" takes 13 letters, 15 dots and 10 value columns.
    const std::vector<std::tuple<QString, Decimal, QString>> casos{
        {"Total Vendido", *Decimal::parse("12.5"), "Total Vendido...............     12,50"},
        {"Acréscimo", Decimal(), "Acrescimo...................      0,00"},
        // A wide amount keeps all its digits and the line its 38 columns: the description gives way.
        {"CARTÃO DE CRÉDITO MUITO LONGO DEMAIS", *Decimal::parse("100000"), "CARTAO DE CREDITO MUITO LON 100.000,00"},
        {"Cancelamento", *Decimal::parse("1698000044.87"), "Cancelamento......... 1.698.000.044,87"},
    };
    for (const auto& [d, v, esperado] : casos)
        EXPECT_EQ(linhaValorResumo(d, v), esperado);
}

TEST(CodigoTributacao, DuasLetrasOuAliquota)
{
    const std::vector<std::tuple<QString, const char*, QString>> casos{
        {"060", "0", "FF"}, {"010", "18", "FF"}, {"070", "0", "FF"}, {"040", "0", "II"}, {"030", "0", "II"},
        {"041", "0", "NN"}, {"090", "0", "NN"}, {"051", "0", "NN"}, {"000", "17", "1700"}, {"020", "7", "0700"},
        {"000", "12.5", "1250"}};
    // These CSTs map to two letters whatever the rate (010 at 18 still gives FF); the rest give
    // the rate times 100, 12.5 becoming 1250.
    for (const auto& [cst, aliq, esperado] : casos)
        EXPECT_EQ(codigoTributacaoResumo(cst, *Decimal::parse(aliq)), esperado) << cst.toStdString();
}

struct CasoRelatorio {
    TipoRelatorio tipo;
    bool todos;
    std::vector<const char*> contem;
    std::vector<const char*> naoContem;
};

class Relatorio : public DiaDeVendas, public ::testing::WithParamInterface<CasoRelatorio> {};

TEST_P(Relatorio, ListaSomaEReconciliaComOsCupons)
{
    const CasoRelatorio c = GetParam();
    // Unless the case asks for all operators, the report is limited to the current operator,
    // matching the cod_caixa = 1 filter below.
    const ParametrosRelatorio p{hoje, hoje, c.tipo, !c.todos};
    const auto linhas = textoRelatorio(servicos, p);
    ASSERT_TRUE(linhas);
    const QString texto = linhas->join('\n');
    for (const char* t : c.contem)
        EXPECT_TRUE(texto.contains(QString::fromUtf8(t))) << t << "\n" << texto.toStdString();
    for (const char* t : c.naoContem)
        EXPECT_FALSE(texto.contains(QString::fromUtf8(t))) << t << "\n" << texto.toStdString();
    // Every report line must fit in 39 characters.
    for (const QString& l : *linhas)
        EXPECT_LE(l.size(), 39) << l.toStdString();

    const auto t = totaisRelatorio(servicos, p);
    ASSERT_TRUE(t);
    QVariantList par{hoje, hoje};
    const QString filtro = c.todos ? "" : " and cod_caixa = 1";
    // Sold includes cancelled coupons: for operator 1, 15.50 + 22.63 + 99.90 = 138.03, and 138.03
    // − 99.90 = 38.13 is the forms' total.
    EXPECT_EQ(t->vendido, somaSql("select sum(valor_total) from cupom where data between ? and ?" + filtro, par));
    EXPECT_EQ(t->cancelado, somaSql("select sum(valor_total) from cupom where cancelado = 1 and data between ? and ?" + filtro, par));
    EXPECT_EQ(t->sangrias, dec("320"));
    EXPECT_EQ(t->suprimentos, dec("50.25"));
    Decimal formas;
    for (const auto& f : t->formas)
        formas += f.second;
    EXPECT_EQ(formas, t->vendido - t->cancelado);
}
// The balance traced: 38.13 + 50.25 − 320.00 = −231.62; operator 2's 1.234,56 must not show in the
// filtered report.
INSTANTIATE_TEST_SUITE_P(
    Caixa, Relatorio,
    ::testing::Values(
        CasoRelatorio{TipoRelatorio::Completo, false,
                      {"VENDAS POR PERIODO", "000001 CONSUMIDOR............     15,50",
                       "000002 Cliente Com Um Nome Mu     22,63", "00003N CONSUMIDOR............     99,90",
                       "00003N ( - )CANCELADO........     99,90", "VENDIDO..........:        138,03",
                       "Cancelamentos....:         99,90", "Suprimentos......:         50,25",
                       "Sangrias.........:        320,00", "SALDO............:       -231,62",
                       "Operador: 000001 Ana Souza", "TOTAL............:         38,13"},
                      {"1.234,56"}},
        CasoRelatorio{TipoRelatorio::Completo, true, {"Operador: Todos", "000004 CONSUMIDOR............  1.234,56"}, {}},
        CasoRelatorio{TipoRelatorio::Resumo, false, {"** Formas de Pagamento **", "DINHEIRO.........:         25,50"},
                      {"VENDAS POR PERIODO", "SALDO"}},
        CasoRelatorio{TipoRelatorio::PorConvenio, true, {"Convenio:  < SEM CON", "Total Convenio:      1.172,79"}, {}}));

TEST_F(AmbienteCaixa, PeriodoSemCuponsImprimeSemMovimento)
{
    // With no coupons the report still prints, saying so, with a zero balance.
    const auto linhas = textoRelatorio(servicos, {hoje, hoje, TipoRelatorio::Completo, true});
    ASSERT_TRUE(linhas);
    const QString texto = linhas->join('\n');
    EXPECT_TRUE(texto.contains("SEM MOVIMENTO"));
    EXPECT_TRUE(texto.contains("SALDO............:          0,00")) << texto.toStdString();
}

// ---- Closing ----------------------------------------------------------------------------------

TEST_F(DiaDeVendas, FechamentoMostraOResumoEFechaODiaComSupervisor)
{
    // Opens the day on hoje so there is a day to close.
    sql("update config set caixa_situacao = 'ABERTO', caixa_data_movto = ? where codigo = 0", {hoje});
    ctx.ServidorOnline = false;
    bool autoriza = false;
    VendaGravada venda;
    // The last callback stands for supervisor authorisation, read at each close attempt.
    TfrmCaixa_Fechamento tela(servicos, venda.purga(), [&] { return autoriza; });
    EXPECT_EQ(tela.dataMovimento(), hoje);
    // The first grid's first row is the total sold, 1.272,69, with a bold description.
    ASSERT_EQ(tela.grid(0)->rowCount(), 4);
    EXPECT_EQ(tela.grid(0)->item(0, 2)->text(), "1.272,69");
    EXPECT_TRUE(tela.grid(0)->item(0, 1)->font().bold());
    EXPECT_EQ(tela.grid(1)->rowCount(), 3);
    EXPECT_EQ(tela.grid(3)->rowCount(), 3);

    // Refused authorisation leaves the day open in config.
    EXPECT_FALSE(tela.fecharCaixa());
    EXPECT_EQ(sql("select caixa_situacao from config")[0].toString(), "ABERTO");

    autoriza = true;
    EXPECT_TRUE(tela.fecharCaixa());
    EXPECT_TRUE(tela.caixaFechado());
    const QVariantList config = sql("select caixa_situacao, caixa_data_movto from config");
    EXPECT_EQ(config[0].toString(), "FECHADO");
    // Closing keeps the movement date; only the situation changes.
    EXPECT_EQ(config[1].toDate(), hoje);
    EXPECT_EQ(prompts.lastText(), "Procedimento de fechamento concluído com sucesso!\r\rO sistema será encerrado neste momento.");
}

struct CasoPreVendaFechamento {
    int quantas;
    bool prossegue;
    const char* pergunta;
};

class PreVendasFechamento : public AmbienteCaixa, public ::testing::WithParamInterface<CasoPreVendaFechamento> {};

TEST_P(PreVendasFechamento, PerguntaNoSingularOuPluralECancelaAoProsseguir)
{
    const CasoPreVendaFechamento c = GetParam();
    const QDate ontem = hoje.addDays(-1);
    // The day was opened the day before; every pre-sale is dated hoje except those with codes up
    // to quantas in ten digits, which are moved two days back and become the pending ones.
    sql("update config set caixa_situacao = 'ABERTO', caixa_data_movto = ? where codigo = 0", {ontem});
    sqlServidor("update C000074 set DATA = ?", {hoje});
    sqlServidor("update C000074 set DATA = ? where CODIGO <= ?", {ontem.addDays(-1), QString("%1").arg(c.quantas, 10, 10, QChar('0'))});
    c.prossegue ? prompts.answerYes() : prompts.answerNo();
    VendaGravada venda;
    TfrmCaixa_Fechamento tela(servicos, venda.purga(), [] { return true; });
    EXPECT_EQ(tela.grid(4)->rowCount(), c.quantas);
    EXPECT_EQ(tela.fecharCaixa(), c.prossegue);
    EXPECT_TRUE(prompts.texts().contains(QString::fromUtf8(c.pergunta))) << prompts.texts().join("|").toStdString();
    // Yes cancels each pending pre-sale through its own purge coupon; No cancels none and the day
    // stays open.
    EXPECT_EQ(venda.chamadas.count("abre pre-venda"), c.prossegue ? c.quantas : 0);
    EXPECT_EQ(sql("select caixa_situacao from config")[0].toString(), c.prossegue ? "FECHADO" : "ABERTO");
}
INSTANTIATE_TEST_SUITE_P(
    Caixa, PreVendasFechamento,
    ::testing::Values(
        CasoPreVendaFechamento{1, true, "Existe uma pré-venda em aberto!\rPara efetivar a impressão da redução Z, a mesma terá que ser cancelada!\rDeseja prosseguir?"},
        CasoPreVendaFechamento{2, false, "Existem 2 pré-vendas em aberto!\rPara efetivar a impressão da redução Z, todas terão que ser canceladas!\rDeseja prosseguir?"}));

// ---- Pump meters ------------------------------------------------------------------------------

TEST(Encerrantes, LinhaComMedidoresEmSeisDigitosEVolume)
{
    const std::vector<std::tuple<bool, const char*, const char*, const char*, QString>> casos{
        {false, "1234.5", "1245", "10.5", "Bomba 1 Bico 2, EI=123450, EF=124500, Volume=10,500"},
        {false, "0", "3.2", "0", "Bomba 1 Bico 2, EI=000000, EF=000320, Volume=0,000"},
        {true, "1234.5", "1245", "10.5", "Tanque T1 Bomba 1 Bico 2, EI=123450, EF=124500, Volume=10,500"},
    };
    for (const auto& [fechamento, ei, ef, volume, esperado] : casos)
        EXPECT_EQ(linhaEncerrante(" T1", "1", "2 ", dec(ei), dec(ef), dec(volume), fechamento), esperado);
}

TEST(Encerrantes, LinhaLongaQuebradaNasVirgulas)
{
    // Breaks after the last comma that fits, dropping the following space; with no comma the text
    // is cut at the width, "abcdefghij" by 4 giving abcd, efgh, ij.
    const std::vector<std::tuple<QString, int, QStringList>> casos{
        {"curta, linha", 35, {"curta, linha"}},
        {"Bomba 1 Bico 2, EI=123450, EF=124500, Volume=10,500", 35,
         {"Bomba 1 Bico 2, EI=123450,", "EF=124500, Volume=10,500"}},
        {"Tanque T1 Bomba 1 Bico 3, EI=000700, EF=000900", 35, {"Tanque T1 Bomba 1 Bico 3,", "EI=000700, EF=000900"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
    };
    for (const auto& [linha, largura, esperado] : casos)
        EXPECT_EQ(quebrarLinha(linha, largura), esperado);
}

TEST_F(AmbienteCaixa, RelatorioDeEncerrantesImprimeOsBicosDoDiaERegistraNaoFiscal)
{
    // With no meter rows for the day it still succeeds and prints nothing.
    EXPECT_TRUE(relatorioEncerrantes(servicos, hoje, false));   // no meters today: nothing printed
    EXPECT_TRUE(impressora.arquivosPdf().isEmpty());

    // Nozzle 92 (pump 1, nozzle 3) must print before nozzle 91 (pump 2, nozzle 1); the previous
    // day's row for nozzle 92 is left out.
    sql("insert into posto_bico (codigo, tanque, bomba, bico, cod_produto) values (91, 'T1', '2', '1', 1)");
    sql("insert into posto_bico (codigo, tanque, bomba, bico, cod_produto) values (92, 'T1', '1', '3', 1)");
    sql("insert into posto_bico_movimento (cod_bico, data, ei, ef, volume) values (91, ?, 100, 150.25, 50.25)", {hoje});
    sql("insert into posto_bico_movimento (cod_bico, data, ei, ef, volume) values (92, ?, 7, 9, 2)", {hoje});
    sql("insert into posto_bico_movimento (cod_bico, data, ei, ef, volume) values (92, ?, 1, 7, 6)", {hoje.addDays(-1)});
    ASSERT_TRUE(relatorioEncerrantes(servicos, hoje, true));

    ASSERT_EQ(impressora.arquivosPdf().size(), 1);
    const QStringList pdf = textoPdf(impressora.arquivosPdf().front());
    const qsizetype primeira = pdf.indexOf("Tanque T1 Bomba 1 Bico 3,");
    const qsizetype segunda = pdf.indexOf("Tanque T1 Bomba 2 Bico 1,");
    EXPECT_EQ(pdf.value(primeira + 1), "EI=000700, EF=000900, Volume=2,000");
    EXPECT_EQ(pdf.value(segunda + 1), "EI=010000, EF=015025, Volume=50,250");
    EXPECT_GE(primeira, 0) << pdf.join('\n').toStdString();
    EXPECT_GT(segunda, primeira) << pdf.join('\n').toStdString();
    const QVariantList nf = sql("select descricao, indice, denominacao, valor, grg from nao_fiscal");
    ASSERT_FALSE(nf.isEmpty());
    // The report is recorded as non-fiscal with value 0 and an empty, not null, grg.
    EXPECT_EQ(nf[0].toString(), "relatório GERENCIAL");
    EXPECT_EQ(nf[1].toString(), "RG");
    EXPECT_EQ(nf[2].toString(), "RG");
    EXPECT_EQ(nf[3].toDouble(), 0.0);
    EXPECT_EQ(nf[4].toString(), "");
    EXPECT_FALSE(nf[4].isNull());
}

TEST_F(AmbienteCaixa, RelatorioDeAbastecimentosPendentesEmOrdemDeCodigo)
{
    // Inserted as 9, 4, 6; the report lists the pending ones by code, 4 before 9, and leaves out
    // 6, whose situacao is 1.
    for (const auto& [codigo, bico, ei, ef, situacao] :
         {std::tuple{9, "3", 7.0, 9.5, 0}, std::tuple{4, "1", 100.0, 150.25, 0}, std::tuple{6, "2", 1.0, 2.0, 1}})
        sql("insert into posto_abastecimento (codigo, bomba, bico, data, hora, cod_produto, qtde, unitario, total, "
            "ei, ef, situacao) values (?, '1', ?, ?, '08:00', 1001, 1, 6, 6, ?, ?, ?)",
            {codigo, bico, hoje, ei, ef, situacao});
    ASSERT_TRUE(relatorioAbastecimentosPendentes(servicos));

    ASSERT_EQ(impressora.arquivosPdf().size(), 1);
    const QStringList pdf = textoPdf(impressora.arquivosPdf().front());
    const qsizetype primeira = pdf.indexOf("Bomba 1 Bico 1, EI=010000,");
    const qsizetype segunda = pdf.indexOf("Bomba 1 Bico 3, EI=000700,");
    EXPECT_EQ(pdf.value(primeira + 1), "EF=015025");
    EXPECT_EQ(pdf.value(segunda + 1), "EF=000950");
    EXPECT_GE(primeira, 0) << pdf.join('\n').toStdString();
    EXPECT_GT(segunda, primeira) << pdf.join('\n').toStdString();
    EXPECT_FALSE(pdf.join('\n').contains("Bico 2")); // not pending
    EXPECT_EQ(sql("select indice from nao_fiscal").value(0).toString(), "RG");
}

struct CasoAbastecimentoFechamento {
    std::vector<bool> respostas;
    bool fecha;
    bool purga;
};

class AbastecimentosFechamento : public AmbienteCaixa,
                                 public ::testing::WithParamInterface<CasoAbastecimentoFechamento> {};

TEST_P(AbastecimentosFechamento, FinalizarAntesOuCancelarTodosEProsseguir)
{
    const CasoAbastecimentoFechamento c = GetParam();
    ctx.ConfigPDV.RAMO_ATIVIDADE = 4;
    ctx.ServidorOnline = false;
    sql("update config set caixa_situacao = 'ABERTO', caixa_data_movto = ? where codigo = 0", {hoje});
    sql("insert into posto_abastecimento (codigo, bomba, bico, data, hora, cod_produto, qtde, unitario, total, ei, ef, "
        "situacao) values (7, '1', '2', ?, '08:00', (select min(codigo) from estoque), 1, 6, 6, 10, 11, 0)",
        {hoje});
    // Answers are consumed in order: a first Yes means finish the fuellings first, so nothing
    // closes; No then Yes cancels them all and closes; No then No does neither.
    for (bool r : c.respostas)
        r ? prompts.answerYes() : prompts.answerNo();
    VendaGravada venda;
    TfrmCaixa_Fechamento tela(servicos, venda.purga(), [] { return true; });
    ASSERT_EQ(tela.grid(5)->rowCount(), 1);

    EXPECT_EQ(tela.fecharCaixa(), c.fecha);
    EXPECT_EQ(venda.chamadas.contains("abre abastecimento"), c.purga);
    EXPECT_EQ(sql("select caixa_situacao from config")[0].toString(), c.fecha ? "FECHADO" : "ABERTO");
    // After a first Yes the screen switches to the fuellings tab, index 5.
    if (c.respostas.front()) {
        EXPECT_EQ(tela.abas()->currentIndex(), 5);
    }
}
INSTANTIATE_TEST_SUITE_P(Caixa, AbastecimentosFechamento,
                         ::testing::Values(CasoAbastecimentoFechamento{{true}, false, false},
                                           CasoAbastecimentoFechamento{{false, false}, false, false},
                                           CasoAbastecimentoFechamento{{false, true}, true, true}));

// "Finalizar Todos": after a Yes each pending fuelling goes to the sales screen as a coupon
// carrying its own code; a No leaves them all.
class FinalizarTodos : public AmbienteCaixa, public ::testing::WithParamInterface<bool> {};

TEST_P(FinalizarTodos, CadaAbastecimentoViraCupomComSeuCodigo)
{
    const bool sim = GetParam();
    ctx.ConfigPDV.RAMO_ATIVIDADE = 4;
    sql("update config set caixa_situacao = 'ABERTO', caixa_data_movto = ? where codigo = 0", {hoje});
    for (int codigo : {7, 8})
        sql("insert into posto_abastecimento (codigo, bomba, bico, data, hora, cod_produto, qtde, unitario, total, ei, "
            "ef, situacao) values (?, '1', '2', ?, '08:00', (select min(codigo) from estoque), 1, 6, 6, 10, 11, 0)",
            {codigo, hoje});
    VendaGravada venda;
    VendaPurga purga = venda.purga();
    QList<int> codigos;
    // The sales screen records the purge coupon and closes the fuelling its item carries.
    purga.registraItem = [&](const ItemPendente& i) { codigos << i.codigoAbastecimento; };
    purga.cancelaCupom = [&](const QString&) {
        sql("update posto_abastecimento set situacao = 1 where codigo = ?", {codigos.last()});
    };
    TfrmCaixa_Fechamento tela(servicos, purga, [] { return true; });
    ASSERT_EQ(tela.grid(5)->rowCount(), 2);
    sim ? prompts.answerYes() : prompts.answerNo();

    EXPECT_EQ(tela.finalizarTodos(), sim);
    EXPECT_EQ(codigos, sim ? (QList<int>{7, 8}) : QList<int>());
    EXPECT_EQ(tela.grid(5)->rowCount(), sim ? 0 : 2);
    EXPECT_EQ(sql("select count(*) from posto_abastecimento where situacao = 0")[0].toInt(), sim ? 0 : 2);
}
INSTANTIATE_TEST_SUITE_P(Caixa, FinalizarTodos, ::testing::Bool());

struct CasoEncerrante {
    const char *ei, *ef, *volume;
    bool cupom;
};

class CupomEncerrante : public AmbienteCaixa, public ::testing::WithParamInterface<CasoEncerrante> {};

TEST_P(CupomEncerrante, ExcessoDoPrimeiroBicoViraCupomEmDinheiro)
{
    const CasoEncerrante c = GetParam();
    // The first product with a positive price, so the coupon has a non-zero total.
    const QVariantList produto = sql("select first 1 codigo, preco_venda from estoque where preco_venda > 0 order by codigo");
    sql("insert into posto_bico (codigo, tanque, bomba, bico, cod_produto) values (91, 'T1', '0', '1', ?)", {produto[0]});
    sql("insert into posto_bico (codigo, tanque, bomba, bico, cod_produto) values (92, 'T1', '0', '2', ?)", {produto[0]});
    // Only nozzle 91 carries the case; cases: 10.5 − 8 = 2.5 litres in excess gives a coupon,
    // while 0 and −5 give none.
    sql("insert into posto_bico_movimento (cod_bico, data, ei, ef, volume) values (91, ?, ?, ?, ?)",
        {hoje, c.ei, c.ef, c.volume});
    sql("insert into posto_bico_movimento (cod_bico, data, ei, ef, volume) values (92, ?, 0, 500, 0)", {hoje});
    VendaGravada venda;
    VendaPurga purga = venda.purga();
    purga.numeroCupom = [] { return QString("000000321"); };
    purga.codigoTotalizador = [](const QString&, Decimal) { return QString("T1"); };
    int encerrado = 0;
    purga.encerrar = [&] { ++encerrado; };
    const int cupons = sql("select count(*) from cupom")[0].toInt();

    ASSERT_TRUE(cupomEncerrante(servicos, purga, hoje));

    if (!c.cupom) {
        EXPECT_TRUE(venda.chamadas.isEmpty());
        EXPECT_EQ(sql("select count(*) from cupom")[0].toInt(), cupons);
        return;
    }
    const Decimal diferenca = dec(c.ef) - dec(c.ei) - dec(c.volume);
    // Total is the excess times the price, rounded half-even to two places.
    const Decimal total = (diferenca * *Decimal::parse(produto[1].toString())).roundHalfEven(2);
    const QVariantList cupom = sql("select valor_total, valor_pago, fiscal, numero, cancelado, codigo from cupom where numero = '000000321'");
    ASSERT_FALSE(cupom.isEmpty());
    EXPECT_EQ(*Decimal::parse(cupom[0].toString()), total);
    EXPECT_EQ(*Decimal::parse(cupom[1].toString()), total);
    EXPECT_EQ(cupom[2].toInt(), 1);
    EXPECT_EQ(cupom[4].toInt(), 0);
    const QVariantList item = sql("select qtde, valor_total, cod_totalizador from cupom_item where cod_cupom = ?", {cupom[5]});
    EXPECT_EQ(*Decimal::parse(item[0].toString()), diferenca);
    EXPECT_EQ(*Decimal::parse(item[1].toString()), total);
    EXPECT_EQ(item[2].toString(), "T1");
    const QVariantList forma = sql("select forma, valor from cupom_forma where cod_cupom = ?", {cupom[5]});
    EXPECT_EQ(forma[0].toString(), "DINHEIRO");
    EXPECT_EQ(*Decimal::parse(forma[1].toString()), total);
    // The meter now accounts for the excess; the second nozzle was not considered.
    EXPECT_EQ(*Decimal::parse(sql("select volume from posto_bico_movimento where cod_bico = 91")[0].toString()),
              dec(c.ef) - dec(c.ei));
    EXPECT_EQ(sql("select count(*) from cupom")[0].toInt(), cupons + 1);
    EXPECT_EQ(encerrado, 1);
}
INSTANTIATE_TEST_SUITE_P(Caixa, CupomEncerrante,
                         ::testing::Values(CasoEncerrante{"1000", "1010.5", "8", true},
                                           CasoEncerrante{"1000", "1010", "10", false},
                                           CasoEncerrante{"1000", "1005", "10", false}));

TEST(LerValor, FormatoBrasileiroOuPonto)
{
    // Brazilian format with dot thousands and comma decimals, an optional "R$", or a plain dot
    // decimal as in 7.5; empty or letter-only text gives no value.
    const std::vector<std::pair<QString, std::optional<Decimal>>> casos{
        {"1.234,56", dec("1234.56")}, {"R$ 12,30", dec("12.3")}, {"80", dec("80")}, {"7.5", dec("7.5")},
        {"", std::nullopt}, {"abc", std::nullopt}};
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(lerValor(texto), esperado) << texto.toStdString();
}

TEST_F(AmbienteCaixa, TelaDeSuprimentoListaAsFormasEGravaAoConfirmar)
{
    TfrmMovimentoCaixa tela(servicos, Movimento::Suprimento);
    ASSERT_GE(tela.cb_forma()->count(), 3);
    // No form is preselected, so a first confirm is refused with SemForma until one is chosen.
    EXPECT_EQ(tela.cb_forma()->currentIndex(), -1);
    tela.ed_valor()->setText("12,34");
    EXPECT_EQ(tela.confirmar(), ResultadoMovimento::SemForma);
    tela.cb_forma()->setCurrentIndex(tela.cb_forma()->findText("DINHEIRO"));
    EXPECT_EQ(tela.confirmar(), ResultadoMovimento::Registrado);
    EXPECT_EQ(tela.result(), QDialog::Accepted);
    EXPECT_EQ(sqlServidor("select historico, entrada from C000044")[0].toString(), "Suprimento de Caixa");
}

// The amount field of a withdrawal takes an amount as the operator types it and nothing else:
// the sign and the letter are refused key by key, and "1.500" is one thousand five hundred.
TEST_F(AmbienteCaixa, TelaDeSangriaSoAceitaValor)
{
    TfrmMovimentoCaixa tela(servicos, Movimento::Sangria);
    // The minus sign and the letter are rejected key by key, leaving "1.500,50".
    QTest::keyClicks(tela.ed_valor(), "-1.5a00,50");
    EXPECT_EQ(tela.ed_valor()->text(), "1.500,50");
    EXPECT_EQ(tela.confirmar(), ResultadoMovimento::Registrado);
    EXPECT_EQ(*Decimal::parse(sqlServidor("select valor from C000044")[0].toString()), dec("1500.50"));
}

TEST_F(AmbienteCaixa, MesasAbertasSaemNoRelatorioGerencialDoFechamento)
{
    sql("update config set caixa_situacao = 'ABERTO', caixa_data_movto = ? where codigo = 0", {hoje});
    sqlServidor("delete from C000074");
    sqlServidor("delete from R000002");
    sqlServidor("delete from R000001");
    // One open table, number 12, with two lines of 100.50 and 23.40, consuming 123.90.
    sqlServidor("insert into R000001 (CODIGO, DATA, HORA) values (12, ?, '12:30:00')", {hoje});
    sqlServidor("insert into R000002 (CODIGO, COD_MESA, TOTAL) values (1, 12, 100.50)");
    sqlServidor("insert into R000002 (CODIGO, COD_MESA, TOTAL) values (2, 12, 23.40)");
    VendaGravada venda;
    TfrmCaixa_Fechamento tela(servicos, venda.purga(), [] { return true; });
    ASSERT_EQ(tela.grid(6)->rowCount(), 1);
    EXPECT_EQ(tela.grid(6)->item(0, 3)->text(), "123,90");
    ASSERT_TRUE(tela.fecharCaixa());

    ASSERT_EQ(impressora.arquivosPdf().size(), 1);
    const QString pdf = textoPdf(impressora.arquivosPdf().front()).join('\n');
    // pdftotext puts the last column on its own line, hence the newline inside the header and the
    // row.
    EXPECT_TRUE(pdf.contains("No.Mesa Abertura (Data/Hora)\nTotal Consumo")) << pdf.toStdString();
    // The table number prints in seven digits.
    EXPECT_TRUE(pdf.contains("0000012 10/03/2026 12:30:00\n123,90")) << pdf.toStdString();
    EXPECT_EQ(sql("select descricao from nao_fiscal")[0].toString(), "relatório GERENCIAL");
}
