// What a receivable owes today, the selection, the payment dialog's arithmetic, the plan of a
// payment's writes and the amount in words.
#include "receivables/contas.h"
#include "receivables/extenso.h"
#include "receivables/recibo.h"
#include "receivables/regras.h"

#include <gtest/gtest.h>

namespace valdoria::receivables {
namespace {

// Checks the receivables rules against one fixed day, Hoje, and one default configuration, so
// every expected figure can be worked out by hand. Small builders make accounts and rows relative
// to Hoje. Plan tests follow the same path as the screen: calcular fills each row, liquidar marks
// the open rows and sums them, ValoresPagamento::abrir opens on those sums, and an amount is set
// in a payment means before planejar runs. Amounts are compared as two-decimal strings, so
// rounding shows up in the comparison.
Decimal D(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }
std::string S(Decimal d) { return d.toString(2).toStdString(); }

// A fixed day keeps every day count and date string the same whatever the clock says.
const QDate Hoje(2026, 12, 14);

// Grace of 10 days, a 2 % fine and 0,33 % a day of interest. jurosDinheiro is left off, so
// valorJuros is read as a percentage.
ConfiguracaoReceber cfgPadrao()
{
    ConfiguracaoReceber c;
    c.carencia = 10;
    c.multa = D("2");
    c.valorJuros = D("0.33");
    return c;
}

// The due date is diasAtraso days before Hoje at midnight, so a negative count gives a receivable
// still to come. valorOriginal and valorAtual start equal, and dataPagamento is set only when a
// payment moment is passed.
ContaReceber conta(const char* atual, int diasAtraso, const char* pago = "0", std::optional<QDateTime> pagamento = {})
{
    ContaReceber c;
    c.codigo = QStringLiteral("000001/01");
    c.valorOriginal = c.valorAtual = D(atual);
    c.valorPago = D(pago);
    c.dataVencimento = QDateTime(Hoje.addDays(-diasAtraso), QTime(0, 0));
    if (pagamento)
        c.dataPagamento = *pagamento;
    return c;
}

// Worked figure for the first case: 100 × 2 % = 2,00 fine plus 100 × 15 × 0,33 % = 4,95 interest
// gives 6,95. In money mode the interest is 15 × 0,50 = 7,50, and the 2,00 fine is still added to
// make 9,50.
TEST(Calculo, JurosEMultaDoDia)
{
    ConfiguracaoReceber dinheiro = cfgPadrao();
    dinheiro.jurosDinheiro = true;
    dinheiro.valorJuros = D("0.50");
    ConfiguracaoReceber semJuros = cfgPadrao();
    semJuros.valorJuros = Decimal();
    ConfiguracaoReceber meioCentavo = cfgPadrao();
    meioCentavo.carencia = 0;
    meioCentavo.multa = D("1.5");
    meioCentavo.valorJuros = D("0.1");
    struct Caso {
        const char* nome;
        ConfiguracaoReceber cfg;
        ContaReceber conta;
        int situacao2, dias;
        const char *juros, *restante;
    };
    const Caso casos[] = {
        {"15 dias, carência 10", cfgPadrao(), conta("100", 15), 3, 15, "6.95", "106.95"},
        {"10 dias: dentro da carência", cfgPadrao(), conta("100", 10), 3, 10, "0.00", "100.00"},
        {"11 dias: multa e 11 dias de juros", cfgPadrao(), conta("100", 11), 3, 11, "5.63", "105.63"},
        {"vence hoje", cfgPadrao(), conta("100", 0), 4, 0, "0.00", "100.00"},
        {"a vencer", cfgPadrao(), conta("100", -5), 1, -5, "0.00", "100.00"},
        {"pago em parte: juros desde o pagamento, sem carência nem multa", cfgPadrao(),
         conta("50", 30, "50", QDateTime(Hoje.addDays(-3), QTime(0, 0))), 3, 3, "0.50", "50.50"},
        {"pago em parte hoje: nada corre", cfgPadrao(), conta("50", 30, "50", QDateTime(Hoje, QTime(9, 0))), 3, 0, "0.00",
         "50.00"},
        // Paid yesterday at 15:00 and read today at any hour: one day late, not zero.
        {"pagamento com hora", cfgPadrao(), conta("50", 30, "50", QDateTime(Hoje.addDays(-1), QTime(15, 0))), 3, 1,
         "0.17", "50.17"},
        {"juros em dinheiro: dias × valor", dinheiro, conta("100", 15), 3, 15, "9.50", "109.50"},
        // The fine is charged as part of what is due, with or without daily interest.
        {"sem juros diários: a multa entra no total", semJuros, conta("100", 15), 3, 15, "2.00", "102.00"},
        // 33,33 × 1,5 % = 0,49995 and 33,33 × 3 × 0,1 % = 0,09999: each rounded, halves up.
        {"centavos arredondados", meioCentavo, conta("33.33", 3), 3, 3, "0.60", "33.93"},
        {"crédito do cliente", cfgPadrao(), conta("-20", 40), 5, 0, "0.00", "-20.00"},
    };
    // SCOPED_TRACE tags any failure with the case name, because every case runs through the same
    // four checks.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const Calculo r = calcular(c.conta, c.cfg, Hoje);
        EXPECT_EQ(r.situacao2, c.situacao2);
        EXPECT_EQ(r.dias, c.dias);
        EXPECT_EQ(S(r.juros), c.juros);
        EXPECT_EQ(S(r.restante), c.restante);
    }
    // A row already marked situacao 2 keeps situacao2 2 even though its due date is 40 days past.
    ContaReceber paga = conta("0", 40);
    paga.situacao = 2;
    EXPECT_EQ(calcular(paga, cfgPadrao(), Hoje).situacao2, 2);
}

TEST(Calculo, VencimentoComHoraContaDiasDoCalendario)
{
    // Due at 18:00 eleven days ago: eleven calendar days late, past the grace, whatever the hour.
    ContaReceber c = conta("100", 11);
    c.dataVencimento.setTime(QTime(18, 0));
    const Calculo r = calcular(c, cfgPadrao(), Hoje);
    EXPECT_EQ(r.dias, 11);
    // 100 + 2,00 fine + 11 × 0,33 = 3,63 interest gives 105,63. This is the same result as a
    // midnight due date.
    EXPECT_EQ(S(r.restante), "105.63");
}

// situacao is set before calcular runs, so a row built as paid comes back with its paid status in
// the calculation.
LinhaConta linha(const char* atual, int atraso, int situacao = 1)
{
    LinhaConta l;
    l.conta = conta(atual, atraso);
    l.conta.situacao = situacao;
    l.calculo = calcular(l.conta, cfgPadrao(), Hoje);
    return l;
}

// Rows: 100 overdue 15 days (106,95), a credit of −20, 50 already paid, and 40 due in ten days.
TEST(Selecao, MarcarDesmarcarELiquidar)
{
    std::vector<LinhaConta> linhas{linha("100", 15), linha("-20", 3), linha("50", 0, 2), linha("40", -10)};
    TotaisSelecao t;
    alternarMarca(linhas[1], t);
    EXPECT_EQ(S(t.credito), "20.00");
    alternarMarca(linhas[1], t);
    EXPECT_EQ(t, TotaisSelecao{});
    alternarMarca(linhas[2], t);   // paid: the mark only
    EXPECT_TRUE(linhas[2].marcada);
    EXPECT_EQ(t, TotaisSelecao{});

    // Liquidar takes the open rows only: the paid one is not paid again.
    t = liquidar(linhas);
    EXPECT_FALSE(linhas[2].marcada);
    EXPECT_EQ(t.quantidade, 3);
    EXPECT_EQ(S(t.restante), "126.95");
    EXPECT_EQ(S(t.atual), "120.00");
    EXPECT_EQ(S(t.juros), "6.95");
    EXPECT_EQ(S(t.credito), "20.00");
}

TEST(Dialogo, Aritmetica)
{
    ConfiguracaoReceber cfg = cfgPadrao();
    // The discount is taken on the principal: 10 % of 100 is 10,00, not 10 % of 106,95. The total
    // is 106,95 − 10,00 = 96,95.
    ValoresPagamento v = ValoresPagamento::abrir(D("100"), D("6.95"), D("106.95"));
    v.descontoPct = D("10");
    v.aoSairDescontoPct();
    EXPECT_EQ(S(v.descontoValor), "10.00");
    EXPECT_EQ(S(v.total), "96.95");
    v.descontoValor = D("5");
    v.aoSairDescontoValor();
    EXPECT_EQ(S(v.descontoPct), "5.00");
    EXPECT_EQ(S(v.total), "101.95");

    // The extra days are added to the interest of the opening amounts, not to the last result. In
    // money mode, 6,95 + 3 × 2,00 = 12,95 rather than 7,94 + 6,00. The total is then 100 + 12,95 −
    // 5,00 = 107,95.
    v.diasAMais = 3;   // 100 × 3 × 0,33 % = 0,99
    v.aoSairDiasAMais(cfg);
    EXPECT_EQ(S(v.juros), "7.94");
    cfg.jurosDinheiro = true;
    cfg.valorJuros = D("2");   // money mode: three days of 2,00
    v.aoSairDiasAMais(cfg);
    EXPECT_EQ(S(v.juros), "12.95");
    EXPECT_EQ(S(v.total), "107.95");

    // Nothing selected to pay: no division by zero anywhere.
    ValoresPagamento z = ValoresPagamento::abrir(Decimal(), Decimal(), Decimal());
    z.descontoValor = D("1");
    z.aoSairDescontoValor();
    z.juros = D("1");
    z.aoSairJuros(Decimal());
    z.diasAMais = 2;
    cfg.jurosDinheiro = false;
    z.aoSairDiasAMais(cfg);
    EXPECT_EQ(S(z.proporcaoJuros), "0.00");
    EXPECT_EQ(S(z.descontoPct), "0.00");
}

TEST(Repartir, ExatoComResiduoNaUltima)
{
    // Equal weights share 100 at 33,33 each, and the cent left over goes to the last share. With
    // all-zero weights, the whole amount lands on the last share.
    const auto p = repartir(D("100"), {D("1"), D("1"), D("1")});
    EXPECT_EQ(S(p[0]), "33.33");
    EXPECT_EQ(S(p[1]), "33.33");
    EXPECT_EQ(S(p[2]), "33.34");
    const auto z = repartir(D("5"), {Decimal(), Decimal()});
    EXPECT_EQ(S(z[0]), "0.00");
    EXPECT_EQ(S(z[1]), "5.00");
}

// Three receivables of 50, late by 5, 4 and 3 days. All are inside the 10-day grace, so each still
// owes exactly 50.
std::vector<LinhaConta> tres50()
{
    std::vector<LinhaConta> v;
    for (int i = 0; i < 3; ++i) {
        LinhaConta l = linha("50", 5 - i);   // within the grace: nothing beyond the value
        l.conta.codigo = QStringLiteral("000009/0%1").arg(i + 1);
        v.push_back(l);
    }
    return v;
}

// Works on a copy, because liquidar marks the rows it takes and the callers pass const vectors.
// Only cash is filled in.
ValoresPagamento dialogo(const std::vector<LinhaConta>& contas, const char* dinheiro)
{
    std::vector<LinhaConta> c = contas;
    const TotaisSelecao t = liquidar(c);
    ValoresPagamento v = ValoresPagamento::abrir(t.atual, t.juros, t.restante);
    v.meios[Dinheiro] = D(dinheiro);
    return v;
}

struct Esperado {
    const char* atual;
    int situacao;
    const char* pago;
};

// Checks the updates in order: one per receivable that received money, with its new amount, status
// and paid value.
void conferir(const PlanoPagamento& p, const std::vector<Esperado>& esperado)
{
    ASSERT_EQ(p.atualizacoes.size(), esperado.size());
    for (std::size_t i = 0; i < esperado.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(S(p.atualizacoes[i].novoAtual), esperado[i].atual);
        EXPECT_EQ(p.atualizacoes[i].novaSituacao, esperado[i].situacao);
        EXPECT_EQ(S(p.atualizacoes[i].novoPago), esperado[i].pago);
    }
    // Every receipt's means sum to what that receipt paid in money.
    for (const Recibo& r : p.recibos) {
        Decimal s;
        for (const Decimal& m : r.meios)
            s += m;
        // The bound is ≤, so a receipt's means may total less than its pago but never more.
        EXPECT_LE(s, r.pago);
    }
}

TEST(Plano, UmaConta)
{
    // Five days late is inside the grace, so the receivable owes exactly 100.
    const std::vector<LinhaConta> uma{linha("100", 5)};
    {
        SCOPED_TRACE("60 de 100");
        const PlanoPagamento p = planejar(uma, dialogo(uma, "60"), {}, QStringLiteral("MARIA"));
        conferir(p, {{"40.00", 1, "60.00"}});
        ASSERT_EQ(p.livro.size(), 1u);
        EXPECT_EQ(p.livro[0].movimento, 9);
        EXPECT_EQ(S(p.livro[0].entrada), "60.00");
        // The ledger history of a single receivable ends with " - Docto: " and the document. The
        // document is empty here. With several receivables, the history carries only the
        // customer's name.
        EXPECT_EQ(p.livro[0].historico, QStringLiteral("Recebto. MARIA - Docto: "));
    }
    {
        SCOPED_TRACE("100,01 com troco");
        const PlanoPagamento p = planejar(uma, dialogo(uma, "100.01"), {}, QStringLiteral("MARIA"));
        conferir(p, {{"0.00", 2, "100.00"}});
        // The extra 0,01 becomes change: the receivable is paid 100,00 and the cash means on the
        // receipt is capped at 100,00.
        EXPECT_EQ(S(p.troco), "0.01");
        EXPECT_EQ(S(p.recibos[0].meios[Dinheiro]), "100.00");
        EXPECT_EQ(S(p.recibos[0].troco), "0.01");
        // The drawer gets 100,01 and gives 0,01 back: the change leaves it once.
        ASSERT_EQ(p.livro.size(), 2u);
        EXPECT_EQ(S(p.livro[0].entrada), "100.01");
        EXPECT_EQ(S(p.livro[1].saida), "0.01");
    }
    {
        SCOPED_TRACE("100,01 com crédito: resíduo de 0,01 zera");
        // With the options {true, false} the extra cent is not given back. It stays in the amount
        // paid, so pago reads 100,01.
        const PlanoPagamento p = planejar(uma, dialogo(uma, "100.01"), {true, false}, QStringLiteral("MARIA"));
        conferir(p, {{"0.00", 2, "100.01"}});
    }
    {
        SCOPED_TRACE("99,99: resíduo de 0,01 quita");
        // A cent short still closes the receivable: the amount owed goes to zero, while pago keeps
        // the 99,99 actually received.
        const PlanoPagamento p = planejar(uma, dialogo(uma, "99.99"), {}, QStringLiteral("MARIA"));
        conferir(p, {{"0.00", 2, "99.99"}});
    }
    {
        SCOPED_TRACE("com juros e multa");
        const std::vector<LinhaConta> atrasada{linha("100", 15)};
        const PlanoPagamento p = planejar(atrasada, dialogo(atrasada, "106.95"), {}, QStringLiteral("MARIA"));
        // Interest and fine are reported apart as jurosCobrados, and a separate ledger entry is
        // the last one written.
        conferir(p, {{"0.00", 2, "106.95"}});
        EXPECT_EQ(S(p.jurosCobrados), "6.95");
        EXPECT_EQ(p.livro.back().movimento, 13);
    }
}

TEST(Plano, TresContasCom120)
{
    const auto contas = tres50();
    {
        SCOPED_TRACE("sem restante");
        // The 120 is applied in row order: 50, 50, then the 20 left over, so the third row stays
        // open owing 30.
        const PlanoPagamento p = planejar(contas, dialogo(contas, "120"), {}, QStringLiteral("ANA"));
        conferir(p, {{"0.00", 2, "50.00"}, {"0.00", 2, "50.00"}, {"30.00", 1, "20.00"}});
        EXPECT_EQ(S(p.restanteNovo), "0.00");
        EXPECT_EQ(p.livro[0].historico, QStringLiteral("Recebto. ANA"));
    }
    {
        SCOPED_TRACE("com restante");
        // With the options {false, true} the third receivable is closed at 20 paid, and the
        // missing 30 moves into restanteNovo.
        const PlanoPagamento p = planejar(contas, dialogo(contas, "120"), {false, true}, QStringLiteral("ANA"));
        conferir(p, {{"0.00", 2, "50.00"}, {"0.00", 2, "50.00"}, {"0.00", 2, "20.00"}});
        EXPECT_EQ(S(p.restanteNovo), "30.00");
    }
    {
        SCOPED_TRACE("40: só a primeira recebe; as outras não são tocadas");
        // Only receivables that receive money get an update, so one update is expected, not three.
        const PlanoPagamento p = planejar(contas, dialogo(contas, "40"), {}, QStringLiteral("ANA"));
        conferir(p, {{"10.00", 1, "40.00"}});
    }
}

TEST(Plano, MeiosRepartidosAoCentavo)
{
    // 100 in three receivables paid with 33,33 cash + 66,67 card: each receipt's means sum to its
    // payment and each means' column to what was given in it.
    std::vector<LinhaConta> contas;
    // One day late is inside the grace, so each row owes its face value. The codes run 000001/01
    // to 000003/01 because the size is read after each push.
    for (const char* v : {"33.33", "33.33", "33.34"}) {
        contas.push_back(linha(v, 1));
        contas.back().conta.codigo = QStringLiteral("00000%1/01").arg(contas.size());
    }
    ValoresPagamento v = dialogo(contas, "33.33");
    v.meios[CartaoDeb] = D("66.67");
    const PlanoPagamento p = planejar(contas, v, {}, QStringLiteral("ANA"));
    ASSERT_EQ(p.recibos.size(), 3u);
    Decimal dinheiro, cartao;
    for (const Recibo& r : p.recibos) {
        // Both means are split across the receipts, and any rounding cent has to land so that each
        // receipt still adds up to its own payment.
        EXPECT_EQ(S(r.meios[Dinheiro] + r.meios[CartaoDeb]), S(r.pago));
        dinheiro += r.meios[Dinheiro];
        cartao += r.meios[CartaoDeb];
    }
    EXPECT_EQ(S(dinheiro), "33.33");
    EXPECT_EQ(S(cartao), "66.67");
}

TEST(Plano, ModoBancoPagaOTotal)
{
    const std::vector<LinhaConta> uma{linha("100", 15)};
    // No cash is given. Bank mode alone makes the plan settle the full 106,95 through the Boleto
    // means.
    ValoresPagamento v = dialogo(uma, "0");
    v.banco = true;
    const PlanoPagamento p = planejar(uma, v, {}, QStringLiteral("MARIA"));
    conferir(p, {{"0.00", 2, "106.95"}});
    EXPECT_EQ(S(p.recibos[0].meios[Boleto]), "106.95");
    ASSERT_GE(p.livro.size(), 1u);
    EXPECT_EQ(p.livro[0].movimento, 15);
    EXPECT_EQ(S(p.livro[0].valor), "106.95");
}

TEST(Extenso, Valores)
{
    struct Caso {
        const char *valor, *texto;
    };
    // The cases cover singular and plural of "Real" and "Centavo", "Cem" against "Cento e", and
    // the "Um Mil" form. Zero gives an empty text.
    const Caso casos[] = {
        {"1234.56", "Um Mil, Duzentos e Trinta e Quatro Reais, e Cinquenta e Seis Centavos."},
        {"1", "Um Real."},
        {"0.01", "Um Centavo."},
        {"0.50", "Cinquenta Centavos."},
        {"100", "Cem Reais."},
        {"101", "Cento e Um Reais."},
        {"60", "Sessenta Reais."},
        {"2000", "Dois Mil Reais."},
        {"1050", "Um Mil e Cinquenta Reais."},
        {"15.15", "Quinze Reais, e Quinze Centavos."},
        {"999999.99", "Novecentos e Noventa e Nove Mil, Novecentos e Noventa e Nove Reais, e Noventa e Nove Centavos."},
        {"0", ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(valorPorExtenso(D(c.valor)).toStdString(), c.texto) << c.valor;
    // 999999,99 is the largest value accepted. At 1000000 the text is empty and the optional
    // warning is filled in.
    QString aviso;
    EXPECT_EQ(valorPorExtenso(D("1000000"), &aviso), QString());
    EXPECT_TRUE(aviso.startsWith(QStringLiteral("O valor está fora do intervalo permitido.")));
}

TEST(Recibo, Linhas)
{
    // Only paid installments are filled in. The closing line reports that no installment is left
    // open, even though restante is 40.
    DadosRecibo d;
    d.empresa = QStringLiteral("COMERCIAL VALDORIA");
    d.cliente = QStringLiteral("MARIA");
    d.liquido = D("100");
    d.pagamento = D("60");
    d.restante = D("40");
    d.pagas.push_back(conta("100", 5));
    d.hoje = Hoje;
    const QStringList l = linhasRecibo(d);
    EXPECT_TRUE(l.contains(QStringLiteral("VALOR RECEBIDO: R$ 60,00")));
    EXPECT_TRUE(l.contains(QStringLiteral("(Sessenta Reais.)")));
    // Hoje is written out in full, with the weekday, in Brazilian Portuguese.
    EXPECT_TRUE(l.contains(QStringLiteral("segunda-feira, 14 de dezembro de 2026.")));
    EXPECT_TRUE(l.contains(QStringLiteral("NENHUMA PARCELA RESTANTES EM ABERTO")));
}

TEST(Recibo, CarneDasMarcadasOuDeTodas)
{
    std::vector<LinhaConta> linhas{linha("100", 5), linha("100", -25)};
    linhas[0].conta.documento = QStringLiteral("000101-1/2");
    linhas[1].conta.documento = QStringLiteral("000101-2/2");
    linhas[0].conta.dataEmissao = QDateTime(QDate(2026, 10, 1), QTime(10, 0));
    ClienteReceber c;
    c.codigo = QStringLiteral("000001");
    c.nome = QStringLiteral("MARIA");
    // With no row marked, the booklet prints every row. Once any row is marked, it prints only the
    // marked ones. Only the first row has an issue date, shown as dd/MM/yyyy.
    const QStringList todas = linhasCarne(c, linhas);
    EXPECT_TRUE(todas.contains(QStringLiteral("DATA COMPRA: 01/10/2026")));
    EXPECT_EQ(todas.filter(QStringLiteral("DOCUMENTO.: ")).size(), 2);
    linhas[1].marcada = true;
    const QStringList marcada = linhasCarne(c, linhas);
    EXPECT_EQ(marcada.filter(QStringLiteral("DOCUMENTO.: ")), QStringList{QStringLiteral("DOCUMENTO.: 000101-2/2")});
}

} // namespace
} // namespace valdoria::receivables
