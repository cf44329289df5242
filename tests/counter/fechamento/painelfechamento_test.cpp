// The closing panel's rules driven the way the panel widget drives them: keys, typed values and
// chosen forms.
#include "counter/fechamento/painelfechamento.h"
#include "platform/prompts.h"

#include <gtest/gtest.h>

namespace {

using namespace valdoria;
using namespace valdoria::fechamento;

// Turns a dot-decimal literal into a Decimal by dereferencing what Decimal::parse returns, so
// every literal used in the steps and the case table must parse.
Decimal D(const char* texto) { return *Decimal::parse(QString::fromLatin1(texto)); }

// The demo list: DINHEIRO, CARTÃO DE CRÉDITO, CARTÃO DE DÉBITO, PIX, VALE ALIMENTAÇÃO, CHEQUE.
enum Forma { Dinheiro = 0, Credito = 1, Debito = 2, Pix = 3, Vale = 4, Cheque = 5 };

// Builds the six forms in the same order as the Forma enum, so a Forma value is also an index into
// formas. Each category list names one form. The credit list is spelled in a different case from
// its form, and the card refusal in CartaoAcimaDoDevidoRecusado still expects CARTÃO DE CRÉDITO to
// count as a card.
PainelFechamento::Configuracao configuracao()
{
    PainelFechamento::Configuracao c;
    c.formas = {QStringLiteral("DINHEIRO"), QStringLiteral("CARTÃO DE CRÉDITO"), QStringLiteral("CARTÃO DE DÉBITO"),
                QStringLiteral("PIX"), QStringLiteral("VALE ALIMENTAÇÃO"), QStringLiteral("CHEQUE")};
    c.listas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    c.listas.FormasCartaoCredito = {QStringLiteral("Cartão de Crédito")};
    c.listas.FormasCartaoDebito = {QStringLiteral("CARTÃO DE DÉBITO")};
    c.listas.FormasPix = {QStringLiteral("PIX")};
    c.listas.FormasValeAlimentacao = {QStringLiteral("VALE ALIMENTAÇÃO")};
    c.listas.FormasCheque = {QStringLiteral("CHEQUE")};
    return c;
}

// One step of the operator on the open panel.
struct Passo {
    // Tab and F11 have no builder helpers. A Tipo_ step carries its TipoDescAcre in forma, as
    // tipo() fills it and executar casts it back.
    enum Tipo { Valor, Forma, Tipo_, Enter, Tab, F11 } tipo;
    int linha = 0;           // 0: the discount field
    const char* valor = "";
    // Stays -1 for value, Enter, Tab and F11 steps. It holds a form index for Forma steps and the
    // cast TipoDescAcre for Tipo_ steps.
    int forma = -1;
};
// Row 0 routes the value to definirValorDescAcre, so the number is read under whatever discount or
// surcharge type is current.
Passo desconto(const char* v) { return {Passo::Valor, 0, v}; }
Passo tipo(TipoDescAcre t) { return {Passo::Tipo_, 0, "", static_cast<int>(t)}; }
Passo valor(int linha, const char* v) { return {Passo::Valor, linha, v}; }
Passo forma(int linha, int f) { return {Passo::Forma, linha, "", f}; }
Passo enter() { return {Passo::Enter}; }

// Wraps a PainelFechamento with scripted prompts and an output that records what the panel
// reports: its messages, its brief refusals, and the row numbers for which a TEF or PIX charge was
// requested.
class Painel {
public:
    // The members are built in declaration order, and painel is declared last. So prompts and the
    // recording lists already exist when painel takes them, and the lambdas from saida() capture
    // this.
    explicit Painel(PainelFechamento::Configuracao c = configuracao())
        : painel(std::move(c), prompts, saida())
    {
    }
    SaidaPainel saida()
    {
        SaidaPainel s;
        // Colors and the numeric arguments are dropped. Only the text is kept, since the cases
        // compare text alone.
        s.mensagem = [this](const QString& t, const QColor&, int) { mensagens << t; };
        // Brief messages are the panel's refusals, which Aritmetica checks against each case's
        // recusa.
        s.breve = [this](const QString& t, const QColor&, int, int) { recusas << t; };
        s.gerarTef = [this](int l) { tefs << l; };
        s.gerarPix = [this](int l) { pixs << l; };
        return s;
    }
    // Replays the steps in order, the way the widget forwards keys and edits. A value on row 0
    // goes to the discount field and any other row goes to that payment row.
    void executar(const std::vector<Passo>& passos)
    {
        for (const Passo& p : passos) {
            switch (p.tipo) {
            case Passo::Valor:
                if (p.linha == 0)
                    painel.definirValorDescAcre(D(p.valor));
                else
                    painel.definirValor(p.linha, D(p.valor));
                break;
            case Passo::Forma: painel.escolherForma(p.linha, p.forma); break;
            case Passo::Tipo_: painel.definirTipo(static_cast<TipoDescAcre>(p.forma)); break;
            case Passo::Enter: painel.enter(); break;
            case Passo::Tab: painel.tab(); break;
            case Passo::F11: painel.f11(); break;
            }
        }
    }
    ScriptedPrompts prompts;
    QStringList mensagens, recusas;
    QList<int> tefs, pixs;
    // Must stay after prompts and the lists, because its constructor uses them.
    PainelFechamento painel;
};

// One row of the arithmetic table: the coupon total to open with, the operator's steps, and the
// expected amount due, amount paid, change, validation result and refusal text.
struct Caso {
    const char* nome;
    const char* total;
    std::vector<Passo> passos;
    const char* totalPagar;
    const char* totalizador;
    const char* troco;
    bool valido;
    const char* recusa;   // message of the refusal, "" when none
};

class Fechamento : public ::testing::TestWithParam<Caso> {};

// Opens the panel with a coupon open and the case's total, then replays the steps. It checks the
// three totals and ValidarFechamento, and finally checks that the refusals contain the expected
// text, or that there are none.
TEST_P(Fechamento, Aritmetica)
{
    const Caso& c = GetParam();
    Painel p;
    ASSERT_TRUE(p.painel.abrir(true, D(c.total)));
    p.executar(c.passos);
    EXPECT_EQ(p.painel.totalPagar(), D(c.totalPagar));
    EXPECT_EQ(p.painel.totalizador(), D(c.totalizador));
    EXPECT_EQ(p.painel.troco(), D(c.troco));
    EXPECT_EQ(p.painel.ValidarFechamento(), c.valido);
    // Only the first character is tested. An empty recusa means any brief message at all fails the
    // case, and the joined refusals are printed to help diagnose the failure.
    if (*c.recusa)
        EXPECT_TRUE(p.recusas.contains(QString::fromUtf8(c.recusa))) << p.recusas.join(QLatin1Char('|')).toStdString();
    else
        EXPECT_TRUE(p.recusas.isEmpty()) << p.recusas.join(QLatin1Char('|')).toStdString();
}

// Traces: 10% off 100 leaves 90 due. 10% on 33.33 adds 3.33, giving 36.66. 3.3% of 10.05 is
// 0.33165, cut to 0.33, giving 9.72. Paying 60 leaves 40 proposed on row 2; typing 50 there pays
// 110 with 10 change. Repeating DINHEIRO on row 2 is refused, so only 60 counts and change is -40.
// In ValorLancadoInferior, 20 and 30 then 10 on row 3 sum to 60. A -5 discount is refused and 100
// stays due.
INSTANTIATE_TEST_SUITE_P(
    Exemplos, Fechamento,
    ::testing::Values(
        Caso{"Desconto10PorCento", "100.00", {desconto("10"), enter(), enter(), enter()}, "90.00", "90.00", "0", true, ""},
        Caso{"Acrescimo10PorCentoArredondaMetadeParaCima", "33.33",
             {tipo(TipoDescAcre::AcrescimoPercentual), desconto("10"), enter(), enter(), enter()}, "36.66", "36.66", "0", true, ""},
        Caso{"DescontoEmReais", "50.00", {tipo(TipoDescAcre::DescontoValor), desconto("7.5"), enter()}, "42.50", "42.50", "0", true, ""},
        Caso{"DescontoPercentualCortaOsCentavos", "10.05",
             {desconto("3.3"), enter()}, "9.72", "9.72", "0", true, ""},   // 0.33165 -> 0.33, due 9.72
        Caso{"SegundaFormaPropostaETroco", "100.00",
             {enter(), enter(), valor(1, "60"), enter(), enter(), valor(2, "50"), enter()}, "100.00", "110.00", "10.00", true, ""},
        Caso{"CartaoAcimaDoDevidoRecusado", "100.00",
             {enter(), forma(1, Credito), enter(), valor(1, "150"), enter()}, "100.00", "150.00", "50.00", false,
             "Valor em Cartão maior que o cupom!"},
        Caso{"DuasLinhasDeCartaoAceitas", "100.00",
             {enter(), forma(1, Credito), enter(), valor(1, "30"), enter(), forma(2, Debito), enter(), valor(2, "70"), enter()},
             "100.00", "100.00", "0", true, ""},
        Caso{"DinheiroRepetidoRecusado", "100.00",
             {enter(), enter(), valor(1, "60"), enter(), forma(2, Dinheiro), enter()}, "100.00", "60.00", "-40.00", false,
             "Meio de Pagamento já utilizado!"},
        Caso{"TresFormas", "100.00",
             {enter(), enter(), valor(1, "20"), enter(), enter(), valor(2, "30"), enter(), enter(), enter()},
             "100.00", "100.00", "0", true, ""},
        Caso{"ValorLancadoInferior", "100.00",
             {enter(), enter(), valor(1, "20"), enter(), enter(), valor(2, "30"), enter(), enter(), valor(3, "10"), enter()},
             "100.00", "60.00", "-40.00", false, "Troco não pode ser negativo!"},
        Caso{"DescontoNegativoFicaNoCampo", "100.00", {desconto("-5"), enter()}, "100.00", "100.00", "0", false,
             "Valor não pode ser negativo!"}),
    [](const auto& info) { return std::string(info.param.nome); });

// Opening without an open coupon and opening with a zero total are each refused with their own
// brief message, in that order. The panel stays hidden after both.
TEST(PainelFechamento, AberturaRecusadaSemCupomOuZerado)
{
    Painel p;
    EXPECT_FALSE(p.painel.abrir(false, D("10")));
    EXPECT_FALSE(p.painel.abrir(true, D("0")));
    EXPECT_EQ(p.recusas, (QStringList{QStringLiteral("Não há cupom aberto!"), QStringLiteral("CUPOM ESTÁ ZERADO!")}));
    EXPECT_FALSE(p.painel.visivel());
}

// CHEQUE is the last form, so the row after it wraps to DINHEIRO, index 0, and proposes the 40
// left of 100. The change turns red only once payments exceed what is due: 60 plus 50 gives 10.
// Focus then moves to Confirmar.
TEST(PainelFechamento, SegundaLinhaPropoeAFormaSeguinteEDepoisDaUltimaAPrimeira)
{
    Painel p;
    p.painel.abrir(true, D("100"));
    p.executar({enter(), forma(1, Cheque), enter(), valor(1, "60"), enter()});
    EXPECT_TRUE(p.painel.linha(2).visivel);
    EXPECT_EQ(p.painel.linha(2).forma, Dinheiro);
    EXPECT_EQ(p.painel.linha(2).valor, D("40"));
    EXPECT_EQ(p.painel.foco(), Campo::Forma2);
    EXPECT_FALSE(p.painel.trocoEmVermelho());
    p.executar({enter(), valor(2, "50"), enter()});
    EXPECT_TRUE(p.painel.trocoEmVermelho());
    EXPECT_EQ(p.painel.foco(), Campo::Confirmar);
    EXPECT_EQ(p.mensagens.last(), QStringLiteral("Troco: R$ 10,00  - [ENTER] Confirmar"));
}

// From Forma2, each F11 moves focus one field back and returns the field it landed on.
TEST(PainelFechamento, F11VoltaAoCampoAnterior)
{
    Painel p;
    p.painel.abrir(true, D("100"));
    p.executar({enter(), enter(), valor(1, "60"), enter()});
    ASSERT_EQ(p.painel.foco(), Campo::Forma2);
    EXPECT_EQ(p.painel.f11(), Campo::Valor1);
    EXPECT_EQ(p.painel.f11(), Campo::Forma1);
    EXPECT_EQ(p.painel.f11(), Campo::DescAcre);
}

// Starting from the opening type, DescontoPercentual, each Ctrl+D steps through the four types and
// wraps back. Once Enter has left the discount field, Ctrl+D no longer changes the type.
TEST(PainelFechamento, CtrlDPassaPelosQuatroTiposSoNoCampoDoValor)
{
    Painel p;
    p.painel.abrir(true, D("100"));
    for (auto esperado : {TipoDescAcre::DescontoValor, TipoDescAcre::AcrescimoPercentual, TipoDescAcre::AcrescimoValor,
                          TipoDescAcre::DescontoPercentual}) {
        p.painel.ctrlD();
        EXPECT_EQ(p.painel.tipo(), esperado);
    }
    EXPECT_EQ(p.mensagens.last(), QStringLiteral("Informe o valor do Desconto em %... (F3 Altera)"));
    p.painel.enter();
    p.painel.ctrlD();
    EXPECT_EQ(p.painel.tipo(), TipoDescAcre::DescontoPercentual);
}

// A fixed 5% surcharge opens with its type and value already filled in but not yet applied, so 80
// is still due. Enter applies it: 5% of 80 is 4, giving 84.
TEST(PainelFechamento, AcrescimoFixoAbreComOTipoEOValorEAplicaAoSair)
{
    Painel p;
    p.painel.abrir(true, D("80"), AcrescimoFixo{true, D("5"), 0});
    EXPECT_EQ(p.painel.tipo(), TipoDescAcre::AcrescimoPercentual);
    EXPECT_EQ(p.painel.valorDescAcre(), D("5"));
    EXPECT_EQ(p.painel.formatoDescAcre(), QStringLiteral("###,###,##0.00"));
    EXPECT_EQ(p.painel.totalPagar(), D("80"));
    p.painel.enter();
    EXPECT_EQ(p.painel.AcrescimoCupom(), D("4"));
    EXPECT_EQ(p.painel.totalPagar(), D("84"));
}

// With the password requirement on, a 10% discount on 100 is kept only when the supervisor
// callback approves. On refusal, focus stays on the discount field, the value drops to 0 and 100
// stays due.
TEST(PainelFechamento, DescontoComSenhaDoSupervisor)
{
    for (bool autoriza : {false, true}) {
        auto c = configuracao();
        c.pedirSenhaDesconto = true;
        ScriptedPrompts prompts;
        SaidaPainel s;
        s.autorizarSupervisor = [autoriza] { return autoriza; };
        PainelFechamento painel(c, prompts, s);
        painel.abrir(true, D("100"));
        painel.definirValorDescAcre(D("10"));
        painel.enter();
        EXPECT_EQ(painel.foco(), autoriza ? Campo::Forma1 : Campo::DescAcre);
        EXPECT_EQ(painel.totalPagar(), autoriza ? D("90") : D("100"));
        EXPECT_EQ(painel.valorDescAcre(), autoriza ? D("10") : D("0"));
    }
}

// Indices 6 and 7 are the two appended forms. CREDIÁRIO is also in the cheque list, so its 25 is
// counted both as crediário and as cheque. The lowercase "convênio" still matches CONVÊNIO. PIX
// takes the 40 that row 3 proposes after 25 and 35. No card forms are used, so no cards are
// counted.
TEST(PainelFechamento, ValoresPorTipoDeForma)
{
    auto c = configuracao();
    c.formas << QStringLiteral("CREDIÁRIO") << QStringLiteral("CONVÊNIO");
    c.listas.FormasCrediario = {QStringLiteral("CREDIÁRIO")};
    c.listas.FormasConvenio = {QStringLiteral("convênio")};
    c.listas.FormasCheque << QStringLiteral("CREDIÁRIO");   // one name in two lists counts in both
    ScriptedPrompts prompts;
    PainelFechamento painel(c, prompts);
    painel.abrir(true, D("100"));
    painel.enter();
    painel.escolherForma(1, 6);
    painel.enter();
    painel.definirValor(1, D("25"));
    painel.enter();
    painel.escolherForma(2, 7);
    painel.enter();
    painel.definirValor(2, D("35"));
    painel.enter();
    painel.escolherForma(3, Pix);
    painel.enter();
    painel.enter();   // row 3 proposes the 40.00 left
    ASSERT_TRUE(painel.ValidarFechamento());
    const ValoresFechamento& v = painel.valores();
    EXPECT_EQ(v.ValorCrediario, D("25"));
    EXPECT_EQ(v.FormaCrediario, QStringLiteral("CREDIÁRIO"));
    EXPECT_EQ(v.ValorCheque, D("25"));
    EXPECT_EQ(v.ValorConvenio, D("35"));
    EXPECT_EQ(v.ValorPix, D("40"));
    EXPECT_EQ(v.QuantidadeCartoes, 0);
    EXPECT_EQ(v.FormaPagamento3, QStringLiteral("PIX"));
}

// With the TEF and PIX gateway settings on, row 1's buttons follow the chosen form. Debit shows
// TEF and Consultar, PIX shows only the PIX button, and cash shows none.
TEST(PainelFechamento, BotoesEletronicosSeguemAConfiguracao)
{
    auto c = configuracao();
    c.tefPaygo = true;
    c.pixGateway = true;
    Painel p(c);
    p.painel.abrir(true, D("100"));
    EXPECT_FALSE(p.painel.linha(1).tef.visivel) << "the opening hides every row button";
    p.executar({enter(), forma(1, Debito)});
    EXPECT_TRUE(p.painel.linha(1).tef.visivel);
    EXPECT_TRUE(p.painel.linha(1).consultar.visivel);
    p.executar({forma(1, Pix)});
    EXPECT_TRUE(p.painel.linha(1).pix.visivel);
    EXPECT_FALSE(p.painel.linha(1).tef.visivel);
    p.executar({forma(1, Dinheiro)});
    EXPECT_FALSE(p.painel.linha(1).pix.visivel || p.painel.linha(1).tef.visivel || p.painel.linha(1).consultar.visivel);

    // Enter on a credit amount reports row 1 to gerarTef. The test then gives the TEF button the
    // received caption and disables it, steps back with F11 and presses Enter twice. No second
    // request for row 1 may follow.
    p.executar({forma(1, Credito), enter(), valor(1, "40"), enter()});
    EXPECT_EQ(p.tefs, QList<int>{1}) << "Enter on a card amount starts the charge";
    p.painel.linha(1).tef.habilitado = false;
    p.painel.linha(1).tef.texto = TextoTefRecebido;
    p.painel.f11();
    p.painel.enter();
    p.painel.enter();
    EXPECT_EQ(p.tefs, QList<int>{1}) << "a received row is not charged again";
}

// With the POS terminal as the only PIX channel, Enter on a PIX amount starts the charge as it
// does with the gateway.
TEST(PainelFechamento, EnterNoPixComSoOPosGeraACobranca)
{
    // Runs once with only the POS terminal and once with the gateway as well. Both runs must show
    // the PIX button and request one charge for row 1.
    for (const bool gateway : {false, true}) {
        SCOPED_TRACE(gateway ? "gateway e POS" : "so o POS");
        auto c = configuracao();
        c.posPagbank = true;
        c.pixGateway = gateway;
        Painel p(c);
        p.painel.abrir(true, D("100"));
        p.executar({enter(), forma(1, Pix), enter(), valor(1, "100"), enter()});
        EXPECT_TRUE(p.painel.linha(1).pix.visivel);
        EXPECT_EQ(p.pixs, QList<int>{1});
    }
}

struct CasoSaida {
    const char* nome;
    bool pix;            // which button was received
    QString texto;       // its caption
    bool saiPorEsc;
    bool saiPeloBotao;
};

class SaidaDoPainel : public ::testing::TestWithParam<CasoSaida> {};

// The case's button is given its caption and disabled, as a received or running charge leaves it.
// Leaving is then tried once by Esc and once by the cancel button, each on a fresh panel. When
// leaving is refused, the panel stays visible and the last prompt explains which payment blocks
// it.
TEST_P(SaidaDoPainel, RecebimentoImpedeCancelar)
{
    const CasoSaida& c = GetParam();
    auto cfg = configuracao();
    cfg.tefPaygo = cfg.pixGateway = true;
    for (bool porEsc : {true, false}) {
        Painel p(cfg);
        p.painel.abrir(true, D("100"));
        p.executar({enter(), forma(1, c.pix ? Pix : Credito)});
        BotaoPagamento& b = c.pix ? p.painel.linha(1).pix : p.painel.linha(1).tef;
        b.habilitado = false;
        b.texto = c.texto;
        const bool saiu = porEsc ? p.painel.esc() : p.painel.cancelarPeloBotao();
        EXPECT_EQ(saiu, porEsc ? c.saiPorEsc : c.saiPeloBotao) << (porEsc ? "Esc" : "button");
        EXPECT_EQ(p.painel.visivel(), !saiu);
        if (!saiu) {
            EXPECT_EQ(p.prompts.lastText(),
                      c.pix ? QStringLiteral("Desculpe, este cupom já possui um recebimento via PIX e não pode mais ser cancelado.")
                            : QStringLiteral("Desculpe, este cupom já possui um recebimento via TEF e não pode mais ser cancelado."));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, SaidaDoPainel,
    ::testing::Values(CasoSaida{"PixRecebido", true, TextoPixRecebido, false, false},
                      CasoSaida{"TefRecebido", false, TextoTefRecebido, false, false},
                      // disabled while the charge runs: Esc refuses, the button looks at the caption
                      CasoSaida{"PixEmAndamento", true, TextoGerarPix, false, true}),
    [](const auto& info) { return std::string(info.param.nome); });

// "ESC Cancelar" while a TEF charge waits: the question, then the cancel. A cancel that did not
// go through keeps the panel (the charge may still be approved), and so does an approval that
// came before the cancel: the coupon has a card payment now.
struct CasoCancelarPendente {
    const char* nome;
    bool sim;
    QString erro;            // of the cancel
    bool aprovadaAntes;      // the cancel found the charge approved and marked row 1 received
    bool saiu;
    QString ultimoTexto;
};

class CancelarPendente : public ::testing::TestWithParam<CasoCancelarPendente> {};

// The prompts answer the cancel question. The cancel callback counts its calls and returns the
// case's error text. When aprovadaAntes is set, it puts row 1's TEF button in the received state
// before the panel looks at the button again.
TEST_P(CancelarPendente, SoSaiComACobrancaCancelada)
{
    const CasoCancelarPendente& c = GetParam();
    ScriptedPrompts prompts;
    int cancelados = 0;
    SaidaPainel s;
    // Stays null until painel exists. The callback only runs inside cancelarPeloBotao, after p has
    // been set.
    PainelFechamento* p = nullptr;
    s.aguardandoTef = [] { return true; };
    s.cancelarTefPendente = [&] {
        ++cancelados;
        if (c.aprovadaAntes) {
            p->linha(1).tef = {true, false, TextoTefRecebido};
        }
        return c.erro;
    };
    PainelFechamento painel(configuracao(), prompts, s);
    p = &painel;
    painel.abrir(true, D("10"));
    // The answer must be queued before cancelarPeloBotao asks its question.
    c.sim ? prompts.answerYes() : prompts.answerNo();
    EXPECT_EQ(painel.cancelarPeloBotao(), c.saiu);
    EXPECT_EQ(painel.visivel(), !c.saiu);
    // Answering no returns before any cancel is attempted, so the callback must not have run.
    EXPECT_EQ(cancelados, c.sim ? 1 : 0);
    // An empty expected text skips the prompt check, because the "Nao" and "Cancelada" cases end
    // without a closing message to compare.
    if (!c.ultimoTexto.isEmpty()) {
        EXPECT_EQ(prompts.lastText(), c.ultimoTexto);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, CancelarPendente,
    ::testing::Values(
        CasoCancelarPendente{"Nao", false, {}, false, false, {}},
        CasoCancelarPendente{"Cancelada", true, {}, false, true, {}},
        CasoCancelarPendente{"FalhaFicaNoPainel", true, QStringLiteral("falha de rede"), false, false,
                             QStringLiteral("Não foi possível cancelar, tente novamente!\r\n\r\nfalha de rede")},
        CasoCancelarPendente{"AprovadaAntesFicaNoPainel", true, {}, true, false,
                             QStringLiteral("Desculpe, este cupom já possui um recebimento via TEF e não pode mais ser cancelado.")}),
    [](const auto& info) { return std::string(info.param.nome); });

// A discount typed after row 1 was charged leaves that row's amount as charged; the totals follow.
TEST(PainelFechamento, DescontoNaoMudaLinhaComCobranca)
{
    // Row 1 is restored as an already-charged credit row of 30. A 10% discount on 50 then makes 45
    // due, while row 1 and the amount paid stay at 30.
    ScriptedPrompts prompts;
    auto cfg = configuracao();
    cfg.tefPaygo = true;
    PainelFechamento painel(cfg, prompts);
    painel.abrir(true, D("50"));
    painel.restaurarLinha(1, 1, D("30"));
    painel.definirValorDescAcre(D("10"));
    painel.focar(Campo::Forma1);
    EXPECT_EQ(painel.totalPagar(), D("45"));
    EXPECT_EQ(painel.linha(1).valor, D("30"));
    EXPECT_EQ(painel.totalizador(), D("30"));
}

// No lines are produced until a discount exists. After 10% off 1234.50, three fixed-width HTML
// lines follow: the products total, the discount of 123.45 in red, and a rule of dashes. The space
// runs pad each amount to its column.
TEST(PainelFechamento, LinhasTotais)
{
    Painel p;
    p.painel.abrir(true, D("1234.5"));
    EXPECT_TRUE(p.painel.LinhasTotais().isEmpty());
    p.executar({desconto("10"), enter()});
    const QStringList linhas = p.painel.LinhasTotais();
    ASSERT_EQ(linhas.size(), 3);
    EXPECT_EQ(linhas[0], QStringLiteral("</i><b>TOTAL DOS PRODUTOS R$") + QString(35, ' ') + QStringLiteral("  1.234,50</b>"));
    EXPECT_EQ(linhas[1], QStringLiteral("</b></i><FONT color=\"#FF0000\">DESCONTO R$") + QString(45, ' ')
                             + QStringLiteral("   -123,45</FONT></b></i>"));
    EXPECT_EQ(linhas[2], QString(51, ' ') + QStringLiteral("----------------"));
}

// Going offline turns off TEF, the Numarix account and the POS terminal. A second offline call
// followed by going online still brings back the values from before the first call, so repeating
// offline does not overwrite what was saved. The POS terminal stays off because it started off.
TEST(MeiosEletronicos, DesligaOfflineERestauraOnline)
{
    data::TConfigPDV cfg;
    data::TConfigNumarixConta numarix;
    cfg.TEF_PAYGO = true;
    numarix.configurada = true;
    MeiosEletronicos meios;
    meios.aplicar(false, cfg, numarix);
    EXPECT_FALSE(cfg.TEF_PAYGO || numarix.configurada || cfg.POS_PAGBANK);
    meios.aplicar(false, cfg, numarix);
    meios.aplicar(true, cfg, numarix);
    EXPECT_TRUE(cfg.TEF_PAYGO && numarix.configurada);
    EXPECT_FALSE(cfg.POS_PAGBANK);
}

} // namespace
