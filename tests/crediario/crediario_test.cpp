// The instalment plan, its checks, the credit rules and the booklet's text.
#include "support/qstring_gtest.h"
#include "crediario/parcelas.h"

#include <gtest/gtest.h>

namespace valdoria::crediario {
namespace {

// Builds a Decimal by dereferencing the result of Decimal::parse, so every literal passed here
// must be well formed.
Decimal D(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

// Renders a plan as "dd/MM value" pairs joined by ", ", with values at two decimals (for example
// "10/01 33.33"), so an empty plan gives the empty string that the n = 0 case expects.
QString plano(const std::vector<Parcela>& ps)
{
    QStringList l;
    for (const Parcela& p : ps)
        l << p.vencimento.toString(QStringLiteral("dd/MM")) + QLatin1Char(' ') + p.valor.toString(2);
    return l.join(QStringLiteral(", "));
}

TEST(CalcularParcelas, Casos)
{
    struct Caso {
        const char* valor;
        int n;
        QDate primeiro;
        bool arredondar;
        const char* esperado;
    };
    // Each case gives the total, the instalment count, the first due date and whether to round to
    // whole units. 100 in 3 gives 33.33 twice and the leftover cent on the last, 33.34; rounded,
    // it gives 33, 33 and 34. 200 rounded gives 67 twice, which overshoots, so the last drops to
    // 66. From the 31st, February clamps to the 28th, yet March is back on the 31st.
    const Caso casos[] = {
        {"100.00", 3, QDate(2027, 1, 10), false, "10/01 33.33, 10/02 33.33, 10/03 33.34"},
        {"100.00", 3, QDate(2027, 1, 10), true, "10/01 33.00, 10/02 33.00, 10/03 34.00"},
        {"200.00", 3, QDate(2027, 1, 10), true, "10/01 67.00, 10/02 67.00, 10/03 66.00"},
        {"200.00", 3, QDate(2027, 1, 10), false, "10/01 66.67, 10/02 66.67, 10/03 66.66"},
        // Calendar months clamp to the month's end.
        {"90.00", 3, QDate(2027, 1, 31), false, "31/01 30.00, 28/02 30.00, 31/03 30.00"},
        // Halves go to even: 0.125 -> 0.12, the rest to the last.
        {"0.50", 4, QDate(2027, 1, 10), false, "10/01 0.12, 10/02 0.12, 10/03 0.12, 10/04 0.14"},
        {"10.00", 1, QDate(2027, 1, 10), false, "10/01 10.00"},
        {"10.00", 0, QDate(2027, 1, 10), false, ""},
    };
    for (const Caso& c : casos) {
        // Labels any failure with the total, the count and the rounding flag, so a failing row of
        // the table can be told apart.
        SCOPED_TRACE(std::string(c.valor) + " / " + std::to_string(c.n) + (c.arredondar ? " arredondado" : ""));
        const auto ps = CalcularParcelas(D(c.valor), c.n, c.primeiro, c.arredondar);
        EXPECT_EQ(plano(ps), QString::fromLatin1(c.esperado));
        // The sum is checked only on a non-empty plan, because the n = 0 case has nothing that
        // could add up to the total.
        if (!ps.empty())
            EXPECT_EQ(somaParcelas(ps), D(c.valor));
    }
}

TEST(ConferirParcelas, Casos)
{
    // Today is fixed, so due dates can be set relative to it; the "válidas" case shows that a date
    // equal to today is accepted.
    const QDate hoje(2027, 1, 10);
    struct Caso {
        const char* nome;
        std::vector<Parcela> parcelas;
        const char* erro;   // contained in the refusal, "" for none
    };
    // Every case is checked against a total of 100. Positions in the messages count from 1. An
    // invalid QDate is refused as if it were before today. 50 + 49.99 = 99.99 is refused for being
    // one cent short.
    const Caso casos[] = {
        {"válidas", {{hoje, D("50")}, {hoje.addMonths(1), D("50")}}, ""},
        {"nenhuma", {}, "Para prosseguir você deve informar as parcelas"},
        {"parcela zero", {{hoje, D("100")}, {hoje.addMonths(1), D("0")}}, "Parcela 2 com valor inválido"},
        {"parcela negativa", {{hoje, D("110")}, {hoje.addMonths(1), D("-10")}}, "Parcela 2 com valor inválido"},
        {"vencida", {{hoje.addDays(-1), D("100")}}, "Parcela 1 com vencimento anterior a hoje"},
        {"data ilegível", {{QDate(), D("100")}}, "Parcela 1 com vencimento anterior a hoje"},
        {"soma a menos um centavo", {{hoje, D("50")}, {hoje, D("49.99")}}, "A soma das parcelas deve ser igual"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString erro = conferirParcelas(c.parcelas, D("100"), hoje);
        // Testing the first character tells an expected refusal apart from the empty string, which
        // means the plan is accepted.
        if (*c.erro)
            EXPECT_TRUE(erro.contains(QString::fromUtf8(c.erro))) << erro.toStdString();
        else
            EXPECT_EQ(erro, "");
    }
}

TEST(AvaliarCredito, Matriz)
{
    struct Caso {
        const char* situacao;
        const char *limite, *disponivel, *valor;
        DecisaoCredito decisao;
    };
    // The columns are situation, limit, available and purchase amount. In situation 1 a zero limit
    // means no limit, so even 99999 passes. An amount above the available balance asks the
    // operator and then the supervisor, while an amount equal to it (150 against 150) passes.
    // Situation 2 always needs the supervisor. Situation 3 is blocked even with 500 available.
    const Caso casos[] = {
        {"1", "0", "0", "99999", DecisaoCredito::Livre},                    // no limit
        {"1", "500", "100", "150", DecisaoCredito::PerguntarESupervisor},
        {"1", "500", "150", "150", DecisaoCredito::Livre},
        {"2", "0", "0", "10", DecisaoCredito::Supervisor},
        {"2", "500", "100", "150", DecisaoCredito::PerguntarESupervisor},
        {"3", "0", "0", "10", DecisaoCredito::Bloqueado},
        {"3", "500", "500", "10", DecisaoCredito::Bloqueado},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.situacao) + " " + c.limite + " " + c.disponivel + " " + c.valor);
        EXPECT_EQ(avaliarCredito({QString::fromLatin1(c.situacao), D(c.limite), D(c.disponivel)}, D(c.valor)), c.decisao);
    }
}

TEST(ConferirValorCrediario, NaoPassaDoValorAPagar)
{
    // The crediário amount may equal or fall below the amount to pay; one cent more (25.48 against
    // 25.47) gives a non-empty refusal.
    EXPECT_EQ(conferirValorCrediario(D("25.47"), D("25.47")), "");
    EXPECT_EQ(conferirValorCrediario(D("10"), D("25.47")), "");
    EXPECT_FALSE(conferirValorCrediario(D("25.48"), D("25.47")).isEmpty());
}

TEST(Carne, LinhasDoCarne)
{
    // A plan of 100 in 3 from 31/01 yields 33.33, 33.33 and 33.34, with the second due date
    // clamped to 28/02/2027.
    const auto ps = CalcularParcelas(D("100"), 3, QDate(2027, 1, 31), false);
    const QStringList l = linhasCarne(QStringLiteral("41N"), {QStringLiteral("2"), QStringLiteral("JOAO"),
                                                              QStringLiteral("RUA A"), QStringLiteral("111")},
                                      ps, 35);
    const QString texto = l.join(QLatin1Char('\n'));
    // The coupon "41N" is left-padded with zeros to nine characters. The customer's code and name
    // are joined by a hyphen, and money is printed with a decimal comma. The document number
    // carries the instalment count.
    for (const char* linha : {"CUPOM.....: 00000041N", "CLIENTE...: 2-JOAO", "ENDERECO..: RUA A", "CPF/CNPJ..: 111",
                              "DOCUMENTO.: 00000041N/3", "PARCELA...: 02/03", "VENCIMENTO: 28/02/2027",
                              "VALOR.....: R$ 33,34", "Recebido em ____/____/______"})
        EXPECT_TRUE(texto.contains(QString::fromLatin1(linha))) << linha;
    for (const QString& x : l)
        EXPECT_LE(x.size(), 35) << x.toStdString();
    // The full-width dash rule appears five times plus three times per instalment, which makes 14
    // for this plan.
    EXPECT_EQ(l.count(QString(35, QLatin1Char('-'))), 5 + 3 * 3);
    // A booklet with no instalments produces no lines at all.
    EXPECT_TRUE(linhasCarne(QStringLiteral("1"), {}, {}, 35).isEmpty());
}

} // namespace
} // namespace valdoria::crediario

namespace valdoria::crediario {
namespace {

TEST(Comprovante, LinhasComSaldoDepoisDaVenda)
{
    VendaCrediario v;
    v.cliente = {QStringLiteral("2"), QStringLiteral("JOAO"), QStringLiteral("RUA A"), QStringLiteral("111")};
    // Two instalments of 50 fall due on 10/02 and 10/03.
    v.parcelas = CalcularParcelas(D("100"), 2, QDate(2027, 2, 10), false);
    v.limite = D("500");
    v.utilizado = D("120");
    v.disponivel = D("380");
    // Balances are printed only when the second option is set. After the sale, used is 120 + 100 =
    // 220, the balance is 380 − 100 = 280, and the limit stays 500.
    for (const bool saldo : {true, false}) {
        SCOPED_TRACE(saldo);
        const QStringList l =
            linhasComprovante(QStringLiteral("41N"), v, 35, {false, saldo, QDateTime(QDate(2027, 1, 10), QTime(9, 5, 7)), {}});
        const QString texto = l.join(QLatin1Char('\n'));
        for (const char* linha : {"COMPROVANTE DE CREDIÁRIO", "CUPOM.....: 00000041N", "DATA/HORA.....: 10/01/2027 09:05:07",
                                  "PARCELA...: 02/02", "VENCIMENTO: 10/03/2027", "VALOR.....: R$ 50,00", "Assinatura: JOAO"})
            EXPECT_TRUE(texto.contains(QString::fromUtf8(linha))) << linha;
        EXPECT_EQ(texto.contains(QStringLiteral("USADO : 220,00")), saldo);
        EXPECT_EQ(texto.contains(QStringLiteral("SALDO : 280,00")), saldo);
        EXPECT_EQ(texto.contains(QStringLiteral("LIMITE: 500,00")), saldo);
        // With no sale lines, no second-copy block is printed.
        EXPECT_FALSE(texto.contains(QStringLiteral("SEGUNDA VIA")));
    }
}

TEST(Comprovante, SegundaViaDoCupomAntesDasParcelas)
{
    VendaCrediario v;
    v.cliente = {QStringLiteral("2"), QStringLiteral("JOAO"), QStringLiteral("RUA A"), QStringLiteral("111")};
    v.parcelas = CalcularParcelas(D("10"), 1, QDate(2027, 2, 10), false);
    const QStringList venda{QStringLiteral("ARROZ 1 x 10,00"), QStringLiteral("TOTAL R$ 10,00")};
    // When sale lines are passed, the receipt starts with a centred second-copy title. A line with
    // the coupon number and date/time follows, then a blank line, the sale lines unchanged and a
    // full-width dash rule, and only then the crediário title.
    const QStringList l = linhasComprovante(QStringLiteral("41N"), v, 35,
                                            {false, false, QDateTime(QDate(2027, 1, 10), QTime(9, 5, 7)), venda});
    ASSERT_GE(l.size(), 6);
    EXPECT_EQ(l[0].trimmed(), QStringLiteral("SEGUNDA VIA DO CUPOM"));
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("    "))) << "centred";
    EXPECT_EQ(l[1], QStringLiteral("No:00000041N - 10/01/2027 09:05:07"));
    EXPECT_EQ(l[2], QString());
    EXPECT_EQ(l.mid(3, 2), venda);
    EXPECT_EQ(l[5], QString(35, QLatin1Char('-')));
    EXPECT_EQ(l[6].trimmed(), QStringLiteral("COMPROVANTE DE CREDIÁRIO"));
}

} // namespace
} // namespace valdoria::crediario
