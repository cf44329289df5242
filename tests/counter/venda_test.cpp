/*
 * Exercises the counter's sale logic on the demo catalogue without any window: cutting and
 * rounding of values, product lookup through LocalizadorProduto, customer prices and price
 * variation through RegrasPreco, item entry through EntradaProduto over a SessaoVenda, and
 * recovery of a coupon left open. Each test builds its own AmbienteVenda, so database changes, the
 * clock, configuration and queued prompt answers stay within that test. Hooks taken from
 * amb.ganchos() are replaced in a test wherever a search, a table choice or a nested entry is
 * simulated. EntradaTeste and the fixtures derived from it set configuration and answers first,
 * then call iniciar, then drive produtoEnter, sairEditor and confirmar in that order.
 */
#include "ambiente.h"

#include "counter/entradaproduto.h"
#include "counter/localizador.h"
#include "counter/precos.h"
#include "counter/valores.h"
#include "lookups/catalogo.h"

#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::counter;
using valdoria::testing::AmbienteVenda;

namespace {

// Parses a literal that uses a dot as the decimal separator, as the cases write them, and
// dereferences the result immediately, so every literal passed here has to parse.
Decimal D(const char* texto) { return *Decimal::parse(QString::fromLatin1(texto)); }

// ---- Truncation and rounding -------------------------------------------------------------

struct CasoValor {
    const char* valor;
    const char* truncado;
    const char* meioPar;
};

class ValoresTeste : public ::testing::TestWithParam<CasoValor> {};

// Each value is checked twice. Truncar_Valor with 2 places drops digits toward zero (−1,239 →
// −1,23). arredondarItem rounds halves to the even cent (6,735 → 6,74, 5,725 → 5,72).
TEST_P(ValoresTeste, CortaERedondaComoOCaixa)
{
    const CasoValor& c = GetParam();
    EXPECT_EQ(Truncar_Valor(2, D(c.valor)), D(c.truncado));
    EXPECT_EQ(arredondarItem(D(c.valor)), D(c.meioPar));
}

INSTANTIATE_TEST_SUITE_P(Casos, ValoresTeste, ::testing::Values(
    CasoValor{"9.999999", "9.99", "10.00"},
    CasoValor{"5.725", "5.72", "5.72"},     // halves go to the even cent
    CasoValor{"6.735", "6.73", "6.74"},
    CasoValor{"0.625", "0.62", "0.62"},
    CasoValor{"-1.239", "-1.23", "-1.24"},
    CasoValor{"12", "12", "12"}));

TEST(ValoresDerivados, QuantidadeDerivadaDevolveOValorDeOrigem)
{
    // 10,00 typed for a price of 2,99, and a 12,34 scale label for a price of 6,99.
    EXPECT_EQ(totalDerivado(D("2.99"), D("10") / D("2.99")), D("10.00"));
    // With the quantity cut to 1,765379, as LocalizarTeste expects, 1,765379 × 6,99 = 12,33999921.
    // A plain two-place cut of that would give 12,33, so the expected 12,34 rules out plain
    // cutting.
    EXPECT_EQ(totalDerivado(D("6.99"), D("12.34") / D("6.99")), D("12.34"));
}

// ---- Product lookup ----------------------------------------------------------------------

struct CasoLocalizar {
    const char* nome;
    const char* entrada;
    int tamanhoCodigo;
    ResultadoLocalizacao resultado;
    int produto;
    const char* quantidade;
    const char* unitario;
    const char* total;
    const char* grade;     // grid code
};

class LocalizarTeste : public ::testing::TestWithParam<CasoLocalizar> {};

// Each case builds its own environment and a localizador with the case's code length, so changes
// in one case never reach another. The item fields are checked only when the result is Encontrado.
TEST_P(LocalizarTeste, EncontraEPrecifica)
{
    const CasoLocalizar& c = GetParam();
    AmbienteVenda amb;
    GanchosVenda ganchos = amb.ganchos();
    lookups::CatalogoProdutos catalogo(amb.modulo->conexao());
    LocalizadorProduto localizador(catalogo, amb.ctx.ConfigPDV, c.tamanhoCodigo, amb.prompts, ganchos);
    ItemImportado item;
    ASSERT_EQ(localizador.LocalizarProdutoVenda(QString::fromUtf8(c.entrada), item), c.resultado);
    if (c.resultado != ResultadoLocalizacao::Encontrado)
        return;
    EXPECT_EQ(item.codigoProduto, c.produto);
    EXPECT_EQ(item.quantidade, D(c.quantidade));
    EXPECT_EQ(item.unitario, D(c.unitario));
    EXPECT_EQ(item.total, D(c.total));
    EXPECT_EQ(item.codigoGrade, QString::fromLatin1(c.grade));
}

// Some traced cases: "3*" gives 3 × 8,49 = 25,47. "1,5*1002" gives 1,5 × 8,49 = 12,735, which is
// expected as 12,73, so it is cut rather than rounded half to even to 12,74. The three label cases
// resolve to product 101 with the same quantity for code lengths 4, 5 and 6. Names match
// regardless of case and accents.
INSTANTIATE_TEST_SUITE_P(Entradas, LocalizarTeste, ::testing::Values(
    CasoLocalizar{"CodigoDeBarras", "7899912000016", 4, ResultadoLocalizacao::Encontrado, 1001, "1", "27.9", "27.90", ""},
    CasoLocalizar{"CodigoDaEmbalagem", "17899912000198", 4, ResultadoLocalizacao::Encontrado, 2002, "1", "8.99", "8.99", ""},
    CasoLocalizar{"CodigoInterno", "1002", 4, ResultadoLocalizacao::Encontrado, 1002, "1", "8.49", "8.49", ""},
    CasoLocalizar{"PrefixoDeQuantidade", "3*7899912000023", 4, ResultadoLocalizacao::Encontrado, 1002, "3", "8.49", "25.47", ""},
    CasoLocalizar{"QuantidadeFracionada", "1,5*1002", 4, ResultadoLocalizacao::Encontrado, 1002, "1.5", "8.49", "12.73", ""},
    CasoLocalizar{"CodigoInterno29999", "2999900010027", 4, ResultadoLocalizacao::Encontrado, 1002, "1", "8.49", "8.49", ""},
    CasoLocalizar{"Etiqueta4Digitos", "2010100012345", 4, ResultadoLocalizacao::Encontrado, 101, "1.765379", "6.99", "12.34", ""},
    CasoLocalizar{"Etiqueta5Digitos", "2001010012345", 5, ResultadoLocalizacao::Encontrado, 101, "1.765379", "6.99", "12.34", ""},
    CasoLocalizar{"Etiqueta6Digitos", "2000101012345", 6, ResultadoLocalizacao::Encontrado, 101, "1.765379", "6.99", "12.34", ""},
    CasoLocalizar{"EtiquetaIlegivel", "20101ABCDEFGH", 4, ResultadoLocalizacao::EtiquetaIlegivel, 0, "", "", "", ""},
    CasoLocalizar{"CodigoDaGrade", "7899913000022", 4, ResultadoLocalizacao::Encontrado, 5001, "1", "39.9", "39.90", "0000000002"},
    CasoLocalizar{"NomeSemAcentoEMinusculo", "arroz", 4, ResultadoLocalizacao::Encontrado, 1001, "1", "27.9", "27.90", ""},
    CasoLocalizar{"NomeComAcento", "FEIJÃO", 4, ResultadoLocalizacao::Encontrado, 1002, "1", "8.49", "8.49", ""},
    CasoLocalizar{"Promocao", "7899912000047", 4, ResultadoLocalizacao::Encontrado, 1004, "1", "15.9", "15.90", ""},
    CasoLocalizar{"PromocaoEncerrada", "7899912000184", 4, ResultadoLocalizacao::Encontrado, 2001, "1", "10.99", "10.99", ""},
    CasoLocalizar{"Inativo", "7899912000436", 4, ResultadoLocalizacao::Inativo, 0, "", "", "", ""},
    CasoLocalizar{"NaoEncontrado", "7890000000000", 4, ResultadoLocalizacao::NaoEncontrado, 0, "", "", "", ""},
    CasoLocalizar{"NomeNaoEncontrado", "XYZW", 4, ResultadoLocalizacao::NaoEncontrado, 0, "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(Promocao, ValeAteOFimDoUltimoDia)
{
    AmbienteVenda amb;
    GanchosVenda ganchos = amb.ganchos();
    lookups::CatalogoProdutos catalogo(amb.modulo->conexao());
    LocalizadorProduto localizador(catalogo, amb.ctx.ConfigPDV, 4, amb.prompts, ganchos);
    ItemImportado item;
    // The apple promotion ends today at 23:59:59.
    amb.agora = QDateTime(QDate::currentDate(), QTime(23, 58));
    ASSERT_EQ(localizador.LocalizarProdutoVenda("105", item), ResultadoLocalizacao::Encontrado);
    EXPECT_TRUE(item.promocao);
    EXPECT_EQ(item.unitario, D("7.99"));
    amb.agora = QDateTime(QDate::currentDate().addDays(1), QTime(0, 0, 1));
    ASSERT_EQ(localizador.LocalizarProdutoVenda("105", item), ResultadoLocalizacao::Encontrado);
    EXPECT_FALSE(item.promocao);
    EXPECT_EQ(item.unitario, D("9.99"));
}

struct CasoVarios {
    int resposta;
    ResultadoLocalizacao resultado;
    int produto;
};

class VariosTeste : public ::testing::TestWithParam<CasoVarios> {};

TEST_P(VariosTeste, VariosResultadosAbremAPesquisa)
{
    AmbienteVenda amb;
    GanchosVenda ganchos = amb.ganchos();
    QString pesquisado;
    // The hook records the text it is given and returns the case's answer as the chosen product.
    // The expectation below shows that the search text arrives in upper case.
    ganchos.pesquisarProduto = [&](const QString& texto) {
        pesquisado = texto;
        return GetParam().resposta;
    };
    lookups::CatalogoProdutos catalogo(amb.modulo->conexao());
    LocalizadorProduto localizador(catalogo, amb.ctx.ConfigPDV, 4, amb.prompts, ganchos);
    ItemImportado item;
    EXPECT_EQ(localizador.LocalizarProdutoVenda("refrigerante", item), GetParam().resultado);
    EXPECT_EQ(pesquisado, "REFRIGERANTE");
    if (GetParam().resultado == ResultadoLocalizacao::Encontrado) {
        EXPECT_EQ(item.codigoProduto, GetParam().produto);
    }
}

// The four answers map to the four results: −1 cancels, 0 finds nothing, 2002 is an active
// product, and 7007 is found but inactive.
INSTANTIATE_TEST_SUITE_P(Respostas, VariosTeste, ::testing::Values(
    CasoVarios{-1, ResultadoLocalizacao::Cancelado, 0},
    CasoVarios{0, ResultadoLocalizacao::NaoEncontrado, 0},
    CasoVarios{2002, ResultadoLocalizacao::Encontrado, 2002},
    CasoVarios{7007, ResultadoLocalizacao::Inativo, 0}));

TEST(TabelaEscolhida, PrecoDaTabelaOuPadrao)
{
    AmbienteVenda amb;
    amb.ctx.ConfigPDV.PRECO_PRODUTO = 1;
    GanchosVenda ganchos = amb.ganchos();
    QString tabela = "000001";
    // With PRECO_PRODUTO set to 1, the price follows the table the hook returns. tabela is
    // captured by reference, so clearing it changes the next answer.
    ganchos.escolherTabela = [&](int) { return tabela; };
    lookups::CatalogoProdutos catalogo(amb.modulo->conexao());
    LocalizadorProduto localizador(catalogo, amb.ctx.ConfigPDV, 4, amb.prompts, ganchos);
    ItemImportado item;
    ASSERT_EQ(localizador.LocalizarProdutoVenda("1001", item), ResultadoLocalizacao::Encontrado);
    // Table 000001 prices 1001 at 25,90, while unitarioPadrao keeps the catalogue price of 27,90.
    EXPECT_EQ(item.unitario, D("25.9"));
    EXPECT_EQ(item.unitarioPadrao, D("27.9"));
    tabela.clear();   // "PADRÃO"
    ASSERT_EQ(localizador.LocalizarProdutoVenda("1001", item), ResultadoLocalizacao::Encontrado);
    EXPECT_EQ(item.unitario, D("27.9"));
}

// ---- Customer price and price variation ------------------------------------------------

struct CasoCliente {
    int cliente;
    int produto;
    const char* preco;
    const char* texto;
};

class PrecoClienteTeste : public ::testing::TestWithParam<CasoCliente> {};

TEST_P(PrecoClienteTeste, TabelaDoClienteOuDaRegiao)
{
    AmbienteVenda amb;
    RegrasPreco regras(amb.modulo->conexao());
    const PrecoClienteResultado r = regras.PrecoCliente(GetParam().cliente, GetParam().produto);
    EXPECT_EQ(r.preco, D(GetParam().preco));
    EXPECT_EQ(r.texto, QString::fromUtf8(GetParam().texto));
}

// The percentages give 8,49 × 98% = 8,3202 and 27,90 × 95% = 26,505, and both are left unrounded
// here. Customer 3's texts also name region 000001.
INSTANTIATE_TEST_SUITE_P(Clientes, PrecoClienteTeste, ::testing::Values(
    CasoCliente{1, 1001, "27.9", "Preço = Padrão do cadastro de produtos"},
    CasoCliente{2, 1001, "25.9", "Preço = Tabela: 000001"},
    CasoCliente{2, 1002, "8.3202", "Preço = Tabela: 000001 [98,00%]"},
    CasoCliente{3, 1004, "17.5", "Preço = Tabela: 000002 Região: 000001"},
    CasoCliente{3, 1001, "26.505", "Preço = Tabela: 000002 [95,00%] Região: 000001"}));

TEST(Variacao, LimitesArredondadosEAcrescimoVazio)
{
    AmbienteVenda amb;
    RegrasPreco regras(amb.modulo->conexao());
    // The minimum is 27,90 × 95% = 26,505, which appears as 26,51, whereas rounding halves to even
    // would give 26,50. The maximum is 27,90 × 110% = 30,69.
    const auto arroz = regras.LimitesVariacao(1001, D("27.9"));
    ASSERT_TRUE(arroz);
    EXPECT_EQ(arroz->minimo, D("26.51"));
    EXPECT_EQ(arroz->maximo, D("30.69"));
    EXPECT_EQ(arroz->texto, QString::fromUtf8("Mínimo: 26,51 (-5,00%) Máximo: 30,69 (+10,00%)"));
    EXPECT_FALSE(RegrasPreco::DentroDaVariacao(arroz, D("26.50")));
    EXPECT_TRUE(RegrasPreco::DentroDaVariacao(arroz, D("26.51")));
    // 30,694 passes although it is above 30,69, while 30,70 fails, so fractions of a cent above
    // the maximum are not counted.
    EXPECT_TRUE(RegrasPreco::DentroDaVariacao(arroz, D("30.694")));
    EXPECT_FALSE(RegrasPreco::DentroDaVariacao(arroz, D("30.70")));
    // An empty surcharge percentage means a maximum of 0: every price needs the supervisor.
    const auto tenis = regras.LimitesVariacao(5002, D("149.9"));
    ASSERT_TRUE(tenis);
    EXPECT_EQ(tenis->maximo, Decimal());
    EXPECT_FALSE(RegrasPreco::DentroDaVariacao(tenis, D("149.9")));
    // Product 1002 has no variation rule, so LimitesVariacao returns an empty result.
    EXPECT_FALSE(regras.LimitesVariacao(1002, D("8.49")));
}

// ---- Entry and registration --------------------------------------------------------------

class EntradaTeste : public ::testing::Test {
protected:
    AmbienteVenda amb;
    std::unique_ptr<SessaoVenda> sessao;
    std::unique_ptr<lookups::CatalogoProdutos> catalogo;
    std::unique_ptr<EntradaProduto> entrada;

    // EntradaProduto is built from the session and the catalogue, so those two are created first.
    // Tests call this after setting configuration and queued answers.
    void iniciar()
    {
        sessao = std::make_unique<SessaoVenda>(amb.servicos(), amb.ganchos());
        catalogo = std::make_unique<lookups::CatalogoProdutos>(amb.modulo->conexao());
        entrada = std::make_unique<EntradaProduto>(*sessao, *catalogo);
    }

    int itensGravados() { return amb.valor("select count(*) from cupom_item_temp").toInt(); }
    // Reads one item's stored total from cupom_item_temp, looked up by item number.
    Decimal totalGravado(int item)
    {
        return lookups::decimalDe(amb.valor("select valor_total from cupom_item_temp where item = ?", {item}));
    }
};

TEST_F(EntradaTeste, PrimeiroItemAbreOCupomEGravaTudo)
{
    iniciar();
    // The first Registrado item opens the coupon. 3 × 8,49 = 25,47 becomes both the item total and
    // the coupon total, and ProximoItem moves from 1 to 2.
    ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    const EstadoVenda& e = sessao->estado();
    EXPECT_TRUE(e.CupomAberto);
    EXPECT_EQ(e.NumeroCupom, "000000041");
    EXPECT_EQ(amb.valor("select numero from cupom_temp").toString(), "000000041");
    EXPECT_EQ(amb.valor("select codigo from cupom_item_temp").toString(),
              "1234567800019501NFCE001000000000041001");
    EXPECT_EQ(amb.valor("select cod_totalizador from cupom_item_temp").toString(), "02T0007");
    EXPECT_EQ(e.TotalCupom, D("25.47"));
    EXPECT_EQ(e.QuantidadeItens, 1);
    EXPECT_EQ(e.ProximoItem, 2);
    EXPECT_EQ(sessao->textoTotal(), "R$ 25,47");
    ASSERT_EQ(sessao->grid().rowCount(), 1);
    EXPECT_EQ(sessao->grid().celula(0, 0),
              "0001 001002 FEIJAO PRETO TIPO 1 1KG    UN    3,000   8,490   25,47");
    EXPECT_EQ(sessao->display().atual().texto, "FEIJAO PRETO TIPO 1 1KG");
    // amb.estadoEcf records the open sale as well.
    EXPECT_TRUE(amb.estadoEcf.vendaAberta);
}

TEST_F(EntradaTeste, SegundoEnterDuranteAPesquisaEIgnorado)
{
    iniciar();
    EntradaProduto::Resultado segundo = EntradaProduto::Resultado::Registrado;
    // The hook fires while the first entry is still running and starts a second entry from inside
    // it. That nested call returns Ignorado, and only the pick 2002 is stored.
    sessao->ganchos().pesquisarProduto = [&](const QString&) {
        segundo = entrada->produtoEnter("7899912000016");
        return 2002;
    };
    EXPECT_EQ(entrada->produtoEnter("REFRIGERANTE"), EntradaProduto::Resultado::Registrado);
    EXPECT_EQ(segundo, EntradaProduto::Resultado::Ignorado);
    EXPECT_EQ(itensGravados(), 1);
}

struct CasoEstoque {
    const char* nome;
    bool permitir;
    bool avisar;
    std::vector<bool> respostas;
    EntradaProduto::Resultado resultado;
    const char* texto;   // last text shown, empty for none
};

class EstoqueTeste : public EntradaTeste, public ::testing::WithParamInterface<CasoEstoque> {};

TEST_P(EstoqueTeste, ProdutoSemEstoque)
{
    const CasoEstoque& c = GetParam();
    amb.ctx.ConfigPDV.PERMITIR_PROD_SEM_ESTOQUE = c.permitir;
    amb.ctx.ConfigPDV.AVISAR_PROD_SEM_ESTOQUE = c.avisar;
    // Answers are queued before iniciar, in the order in which the prompts will ask.
    for (bool r : c.respostas)
        r ? amb.prompts.answerYes() : amb.prompts.answerNo();
    iniciar();
    EXPECT_EQ(entrada->produtoEnter("7899912000368"), c.resultado);   // sponge, stock 0
    EXPECT_EQ(amb.prompts.lastText(), QString::fromUtf8(c.texto));
    // An item is stored only when the result is Registrado.
    EXPECT_EQ(itensGravados(), c.resultado == EntradaProduto::Resultado::Registrado ? 1 : 0);
}

// Without permission, the entry is refused with the configuration message. With permission and the
// warning on, it asks and follows the answer. With permission and no warning, it registers without
// any prompt.
INSTANTIATE_TEST_SUITE_P(Regras, EstoqueTeste, ::testing::Values(
    CasoEstoque{"Bloqueado", false, false, {}, EntradaProduto::Resultado::Recusado,
                "Produto com estoque insuficiente para venda.\r\rSistema está configurado para não permitir vendas sem estoque suficiente."},
    CasoEstoque{"AvisoRecusado", true, true, {false}, EntradaProduto::Resultado::Recusado,
                "O estoque do produto está menor ou igual a 0. Deseja Continuar?"},
    CasoEstoque{"AvisoAceito", true, true, {true}, EntradaProduto::Resultado::Registrado,
                "O estoque do produto está menor ou igual a 0. Deseja Continuar?"},
    CasoEstoque{"Permitido", true, false, {}, EntradaProduto::Resultado::Registrado, ""}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(EntradaTeste, QuantidadeEditadaArredondaMeioParaPar)
{
    amb.ctx.ConfigPDV.ALTERAR_QUANTIDADE = true;
    iniciar();
    // With ALTERAR_QUANTIDADE on, the entry stops in Editando with focus on quantity. sairEditor
    // computes 2,5 × 2,29 = 5,725, kept as 5,72, and confirmar stores that total.
    ASSERT_EQ(entrada->produtoEnter("7899912000337"), EntradaProduto::Resultado::Editando);   // soap, 2,29
    EXPECT_EQ(entrada->editores().foco, FocoEntrada::Quantidade);
    const SaidaEditor s = entrada->sairEditor(D("2.5"), D("2.29"));
    EXPECT_EQ(s.total, D("5.72"));
    ASSERT_TRUE(entrada->confirmar(D("2.5"), D("2.29"), s.total, EscolhaUnitario::DescontoAcrescimo));
    EXPECT_EQ(totalGravado(1), D("5.72"));
}

TEST_F(EntradaTeste, TotalDigitadoDefineAQuantidade)
{
    amb.ctx.ConfigPDV.ALTERAR_TOTAL = true;
    iniciar();
    ASSERT_EQ(entrada->produtoEnter("1009"), EntradaProduto::Resultado::Editando);   // salt, 2,99
    EXPECT_EQ(entrada->editores().foco, FocoEntrada::Total);
    // A total of 10 typed for a price of 2,99 makes the quantity 10 / 2,99 cut to six places,
    // 3,344482, while the stored total stays 10,00.
    ASSERT_TRUE(entrada->confirmar(D("1"), D("2.99"), D("10"), EscolhaUnitario::DescontoAcrescimo));
    EXPECT_EQ(entrada->item().quantidade, D("3.344482"));
    EXPECT_EQ(totalGravado(1), D("10.00"));
}

struct CasoSupervisor {
    bool autoriza;
    const char* unitarioFinal;
};

class SupervisorTeste : public EntradaTeste, public ::testing::WithParamInterface<CasoSupervisor> {};

TEST_P(SupervisorTeste, PrecoForaDaVariacaoPedeSupervisor)
{
    amb.ctx.ConfigPDV.ALTERAR_UNITARIO = true;
    // The supervisor's answer decides the final price: a refusal returns to the catalogue price of
    // 27,90, an authorisation keeps 20. Either way the supervisor is asked once, and confirmar
    // stores one unit at that price.
    amb.supervisorAutoriza = GetParam().autoriza;
    iniciar();
    ASSERT_EQ(entrada->produtoEnter("1001"), EntradaProduto::Resultado::Editando);
    ASSERT_TRUE(entrada->limites());
    const SaidaEditor s = entrada->sairEditor(D("1"), D("20"));   // below the 26,51 minimum
    EXPECT_EQ(amb.supervisorPerguntas, 1);
    EXPECT_EQ(s.unitario, D(GetParam().unitarioFinal));
    ASSERT_TRUE(entrada->confirmar(D("1"), s.unitario, s.total, EscolhaUnitario::ValorFixo));
    EXPECT_EQ(totalGravado(1), D(GetParam().unitarioFinal));
}

INSTANTIATE_TEST_SUITE_P(Respostas, SupervisorTeste, ::testing::Values(
    CasoSupervisor{false, "27.9"}, CasoSupervisor{true, "20"}));

TEST_F(EntradaTeste, PrecoMenorComoDescontoGeraLinhaDeDesconto)
{
    amb.ctx.ConfigPDV.ALTERAR_UNITARIO = true;
    iniciar();
    ASSERT_EQ(entrada->produtoEnter("1002"), EntradaProduto::Resultado::Editando);   // no variation rule
    // 8,00 is below 8,49 and the product has no variation rule, so the choice is offered.
    // DescontoAcrescimo keeps the line at 8,49 with a unit discount of 0,49 and adds a discount
    // row of 2 × 0,49 = 0,98, giving 16,98 − 0,98 = 16,00.
    const SaidaEditor s = entrada->sairEditor(D("2"), D("8.00"));
    EXPECT_TRUE(s.mostrarEscolha);
    ASSERT_TRUE(entrada->confirmar(D("2"), D("8.00"), s.total, EscolhaUnitario::DescontoAcrescimo));
    ASSERT_EQ(sessao->grid().rowCount(), 2);
    EXPECT_EQ(sessao->grid().linha(0).unitario, D("8.49"));
    EXPECT_EQ(*sessao->grid().linha(0).descontoUnitario, D("0.49"));
    EXPECT_EQ(semMarcacao(sessao->grid().celula(1, 0)).trimmed(), "Desconto em R$                          -0,98");
    EXPECT_EQ(sessao->estado().TotalCupom, D("16.00"));
}

TEST_F(EntradaTeste, NcmFaltandoEPerguntadoNoModoFiscal)
{
    iniciar();
    // ModoFiscal is set on the live session state, and the NCM of 1002 is cleared, so the entry
    // has to ask for one.
    sessao->estado().ModoFiscal = true;
    amb.executar("update estoque set ncm = null where codigo = 1002");
    // Two inputs are queued. "123" is rejected for not having 8 characters, then the second input
    // is accepted and written back to estoque.
    amb.prompts.answerInput(QString("123"));
    amb.prompts.answerInput(QString("07133319"));
    ASSERT_EQ(entrada->produtoEnter("1002"), EntradaProduto::Resultado::Registrado);
    EXPECT_EQ(amb.valor("select ncm from estoque where codigo = 1002").toString(), "07133319");
    EXPECT_TRUE(amb.prompts.texts().contains("Você deve informar um NCM com 8 caracteres!"));
}

// ---- Crash recovery ----------------------------------------------------------------------

class RecuperacaoTeste : public EntradaTeste {
protected:
    // Rings up three items and "crashes": the session goes away without finishing the sale.
    void venderEAbandonar()
    {
        iniciar();
        ASSERT_EQ(entrada->produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
        ASSERT_EQ(entrada->produtoEnter("7899912000016"), EntradaProduto::Resultado::Registrado);
        ASSERT_EQ(entrada->produtoEnter("2010100012345"), EntradaProduto::Resultado::Registrado);
        // The entry is dropped before the session it was built on. The database rows stay for the
        // next session to find.
        entrada.reset();
        sessao.reset();
    }

    // Cancels item 2 the way the cancellation does: the item becomes 3, a cancellation row follows.
    void cancelarItem2()
    {
        // The cancellation row copies every column of item 2 with 'C' appended to its code and
        // cancelado set to 1, while the item itself gets cancelado 3.
        const QString codigo = amb.valor("select codigo from cupom_item_temp where item = 2").toString();
        ASSERT_TRUE(amb.executar("update cupom_item_temp set cancelado = 3 where item = 2"));
        ASSERT_TRUE(amb.executar(
            "insert into cupom_item_temp (codigo, cod_cupom, item, cod_produto, unidade, qtde, valor_unitario, "
            "valor_subtotal, valor_desconto, valor_acrescimo, valor_total, cst, aliquota, cancelado) "
            "select codigo || 'C', cod_cupom, item, cod_produto, unidade, qtde, valor_unitario, valor_subtotal, "
            "valor_desconto, valor_acrescimo, valor_total, cst, aliquota, 1 from cupom_item_temp where codigo = ?",
            {codigo}));
    }
};

TEST_F(RecuperacaoTeste, CupomVoltaComItensTotaisEContadores)
{
    venderEAbandonar();
    // Yes is queued for the continue question before the new session asks it.
    amb.prompts.answerYes();
    SessaoVenda nova(amb.servicos(), amb.ganchos());
    ASSERT_TRUE(nova.recuperarCupomAberto());
    const EstadoVenda& e = nova.estado();
    EXPECT_TRUE(e.CupomAberto);
    EXPECT_EQ(e.NumeroCupom, "000000041");
    EXPECT_EQ(e.QuantidadeItens, 3);
    EXPECT_EQ(e.ProximoItem, 4);
    EXPECT_EQ(e.TotalCupom, D("65.71"));   // 25,47 + 27,90 + 12,34
    ASSERT_EQ(nova.grid().rowCount(), 3);
    EXPECT_EQ(nova.grid().celula(2, 0), "0003 000101 BANANA PRATA               KG    1,765   6,990   12,34");
    EXPECT_EQ(nova.grid_topo().at(3).toStdString(), "ITEM CÓDIGO DESCRIÇÃO            QTDE.   PREÇO    TOTAL");
    ASSERT_EQ(amb.prompts.shown().size(), 1u);
    EXPECT_TRUE(amb.prompts.lastText().startsWith("Existe um cupom que não foi finalizado corretamente!\rNúmero: 000000041\r"));
    EXPECT_TRUE(amb.prompts.lastText().endsWith("Deseja prosseguir com o seu fechamento?"));

    // The sale goes on where it stopped.
    lookups::CatalogoProdutos cat(amb.modulo->conexao());
    // A new entry on the recovered session carries on the numbering, so the next item stored is
    // item 4.
    EntradaProduto mais(nova, cat);
    ASSERT_EQ(mais.produtoEnter("1002"), EntradaProduto::Resultado::Registrado);
    EXPECT_EQ(amb.valor("select max(item) from cupom_item_temp").toInt(), 4);
}

TEST_F(RecuperacaoTeste, ItemCanceladoEProdutoApagado)
{
    venderEAbandonar();
    cancelarItem2();
    amb.prompts.answerYes();
    SessaoVenda nova(amb.servicos(), amb.ganchos());
    ASSERT_TRUE(nova.recuperarCupomAberto());
    // Item 2 is styled as cancelled and the row after it has situacao 1. The total is 65,71 −
    // 27,90 = 37,81 over two counted items.
    ASSERT_EQ(nova.grid().rowCount(), 4);   // three items and one cancellation line
    EXPECT_EQ(nova.grid().linha(1).estilo, EstiloLinha::Cancelado);
    EXPECT_EQ(nova.grid().linha(2).situacao, 1);
    EXPECT_TRUE(nova.grid().celula(2, 0).contains("Cancelamento do Item            0002"));
    EXPECT_EQ(nova.estado().QuantidadeItens, 2);
    EXPECT_EQ(nova.estado().TotalCupom, D("37.81"));

    // A product deleted from the catalogue since stays in the rebuilt coupon, under its code: the
    // screen shows everything the coupon holds.
    ASSERT_TRUE(amb.executar("delete from estoque where codigo = 101"));
    amb.prompts.answerYes();
    SessaoVenda outra(amb.servicos(), amb.ganchos());
    ASSERT_TRUE(outra.recuperarCupomAberto());
    EXPECT_EQ(outra.grid().rowCount(), 4);
    EXPECT_EQ(outra.estado().TotalCupom, D("37.81"));
    EXPECT_EQ(outra.estado().QuantidadeItens, 2);
}

TEST_F(RecuperacaoTeste, NaoENaoMantemOCupomAberto)
{
    venderEAbandonar();
    // The first No declines continuing and the second declines discarding. The coupon and its
    // three items therefore stay, and podeFechar refuses.
    amb.prompts.answerNo();
    amb.prompts.answerNo();
    SessaoVenda nova(amb.servicos(), amb.ganchos());
    ASSERT_TRUE(nova.recuperarCupomAberto());
    EXPECT_TRUE(nova.estado().CupomAberto);
    EXPECT_EQ(amb.prompts.lastText().toStdString(),
              "Atenção: O cupom não finalizado corretamente será cancelado!\rTem certeza de que deseja descartar o cupom?");
    EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), 1);
    EXPECT_EQ(amb.valor("select count(*) from cupom_item_temp").toInt(), 3);
    EXPECT_FALSE(nova.podeFechar());
}

TEST_F(RecuperacaoTeste, CupomPendenteImpedeNovaAbertura)
{
    venderEAbandonar();
    // Without recuperarCupomAberto, the pending coupon blocks opening a new one.
    // garantirCupomAberto returns false, the prompt asks for a restart and the display shows the
    // error.
    SessaoVenda nova(amb.servicos(), amb.ganchos());   // not recovered: a new sale is tried
    EXPECT_FALSE(nova.garantirCupomAberto());
    EXPECT_TRUE(amb.prompts.lastText().endsWith(
        "Você deverá fechar e abrir novamente o ValdoriaPDV para prosseguir com as vendas."));
    EXPECT_EQ(nova.display().atual().texto, "ERRO AO ABRIR O CUPOM!");
}

} // namespace
