/*
 * Table-driven checks of the text, number, date and validation helpers: each case pairs one call
 * with the exact result it must give. Each parameterised suite names its generated tests after the
 * case's nome field, and PrintTo overloads make gtest print only that name when a case fails.
 * Plain tests cover the card brand index, CFOP choice, the EAN-8 check digit, 64-bit integer
 * parsing, reading a text file and pinging a host.
 */
#include "support/qstring_gtest.h"
#include "data/funcoes.h"
#include "platform/prompts.h"

#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>


namespace valdoria::data {
using namespace Qt::StringLiterals;
namespace {

// Text results: each case calls one helper and names the answer it must give.
struct CasoTexto {
    const char* nome;
    // The call is held as a lambda so the helper runs only inside its own test, and one struct can
    // describe helpers that take different arguments.
    std::function<QString()> chamada;
    QString esperado;
};

// gtest finds PrintTo by argument-dependent lookup. Without it a failing case would be shown as
// raw struct bytes, since std::function has no printer.
void PrintTo(const CasoTexto& c, std::ostream* os) { *os << c.nome; }

class TextoTest : public ::testing::TestWithParam<CasoTexto> {};

TEST_P(TextoTest, Resultado)
{
    EXPECT_EQ(GetParam().chamada(), GetParam().esperado);
}

// Expected rules: removerPontuacao drops ( ) . / - ; , but keeps the space. removerAcentos keeps
// ñ. dataSQL pads the day to 2 and the year to 4 digits and uses English month abbreviations.
// inteiroComZeros never cuts, and the minus sign takes one place of the width (-5, 4 gives -005).
// somenteNumeros keeps only ASCII digits. limparEmail strips quotes, brackets, colon, comma,
// semicolon, backslash and spaces. valorSQL uses a dot and never an exponent.
INSTANTIATE_TEST_SUITE_P(
    Funcoes, TextoTest,
    ::testing::Values(
        CasoTexto{"direita_menor_que_n", [] { return direita("abc", 5); }, "abc"},
        CasoTexto{"direita_corta", [] { return direita("abcdef", 2); }, "ef"},
        CasoTexto{"direita_zero", [] { return direita("abc", 0); }, ""},
        CasoTexto{"cpf", [] { return formatarCPF("12345678901"); }, "123.456.789-01"},
        CasoTexto{"cnpj", [] { return formatarCNPJ("12345678000195"); }, "12.345.678/0001-95"},
        CasoTexto{"pontuacao_consecutiva", [] { return removerPontuacao("1..2"); }, "12"},
        CasoTexto{"pontuacao_todas", [] { return removerPontuacao("(11) 2.3/4-5;6,7"); },
                  "11 234567"},
        CasoTexto{"acentos", [] { return removerAcentos(u"Ação Crédito Ü à"_s); }, "Acao Credito U a"},
        CasoTexto{"acentos_enhe_fica", [] { return removerAcentos(u"Peña"_s); }, u"Peña"_s},
        CasoTexto{"data_dia_e_ano_preenchidos", [] { return dataSQL(QDate(2024, 3, 5)); },
                  "05-Mar-2024"},
        CasoTexto{"data_dezembro", [] { return dataSQL(QDate(999, 12, 31)); }, "31-Dec-0999"},
        CasoTexto{"zeros_preenche", [] { return inteiroComZeros(42, 6); }, "000042"},
        CasoTexto{"zeros_nunca_corta", [] { return inteiroComZeros(12345, 3); }, "12345"},
        CasoTexto{"zeros_negativo", [] { return inteiroComZeros(-5, 4); }, "-005"},
        CasoTexto{"trocar_consecutivos", [] { return trocarCaractere("a,,b", u',', "."); },
                  "a..b"},
        CasoTexto{"trocar_por_vazio", [] { return trocarCaractere("1.234.5", u'.', ""); },
                  "12345"},
        CasoTexto{"trocar_por_texto", [] { return trocarCaractere("a'b", u'\'', "''"); },
                  "a''b"},
        CasoTexto{"numeros", [] { return somenteNumeros(u"(11) 9.8x7-6 ٣"_s); }, "119876"},
        CasoTexto{"email_limpo",
                  [] { return limparEmail("\"Ana\" <ana@x.com>; [b]:c,(d)\\e"); },
                  "Anaana@x.combcde"},
        CasoTexto{"valor_fracao", [] { return valorSQL(1.5); }, "1.5"},
        CasoTexto{"valor_inteiro", [] { return valorSQL(2); }, "2"},
        CasoTexto{"valor_sem_expoente", [] { return valorSQL(1000000); }, "1000000"},
        CasoTexto{"valor_decimo", [] { return valorSQL(0.1); }, "0.1"},
        CasoTexto{"valor_negativo", [] { return valorSQL(-12.25); }, "-12.25"}),
    [](const auto& info) { return std::string(info.param.nome); });

// preencher: side letters, truncation and the M alternation.
struct CasoPreencher {
    const char* nome;
    QString texto;
    int largura;
    // The side letter is E, D or M. Any other letter returns the text unchanged.
    QString lado;
    // When true, text longer than the width is cut to the width.
    bool truncar;
    QString esperado;
};

void PrintTo(const CasoPreencher& c, std::ostream* os) { *os << c.nome; }

class PreencherTest : public ::testing::TestWithParam<CasoPreencher> {};

TEST_P(PreencherTest, Resultado)
{
    const CasoPreencher& c = GetParam();
    // Every case pads with "*".
    EXPECT_EQ(preencher(c.texto, c.largura, c.lado, c.truncar, "*"), c.esperado);
}

// Tracing M: even-length text adds its first pad at the back and then alternates ("AB" becomes
// AB*, *AB*, *AB** at widths 3, 4 and 5). Odd-length text starts at the front ("ABC" at 5 becomes
// *ABC*). A negative width with truncation gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Funcoes, PreencherTest,
    ::testing::Values(
        CasoPreencher{"igual", "ABC", 3, "E", true, "ABC"},
        CasoPreencher{"esquerda", "AB", 5, "E", false, "***AB"},
        CasoPreencher{"direita", "AB", 5, "D", false, "AB***"},
        CasoPreencher{"meio_par_comeca_atras", "AB", 3, "M", false, "AB*"},
        CasoPreencher{"meio_alterna", "AB", 4, "M", false, "*AB*"},
        CasoPreencher{"meio_alterna_tres", "AB", 5, "M", false, "*AB**"},
        CasoPreencher{"meio_impar_comeca_na_frente", "ABC", 5, "M", false, "*ABC*"},
        CasoPreencher{"lado_desconhecido", "AB", 5, "X", false, "AB"},
        CasoPreencher{"trunca", "ABCDEF", 3, "E", true, "ABC"},
        CasoPreencher{"nao_trunca", "ABCDEF", 3, "E", false, "ABCDEF"},
        CasoPreencher{"trunca_largura_negativa", "ABC", -1, "E", true, ""}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(PreencherMultiplo, PreenchimentoDeVariosCaracteresContaUmaVezPorAdicao)
{
    // The two-character fill is added whole, and each addition counts as one toward the width:
    // "AB" at width 4 needs two additions and ends six characters long.
    EXPECT_EQ(preencher("AB", 4, "D", false, "-="), "AB-=-=");
}

// validarEmails: the length floor, the separator rule and each invalidity test.
struct CasoEmail {
    const char* nome;
    QString texto;
    bool valido;
    // True when the separator message must be the only prompt shown; false when no prompt may
    // appear at all.
    bool pedeSeparador;
};

void PrintTo(const CasoEmail& c, std::ostream* os) { *os << c.nome; }

class ValidarEmailsTest : public ::testing::TestWithParam<CasoEmail> {};

TEST_P(ValidarEmailsTest, Resultado)
{
    const CasoEmail& c = GetParam();
    ScriptedPrompts prompts;
    // Per the cases, the separator prompt appears only when the text has no semicolon and does not
    // hold exactly one @. "ana.loja;bia.loja" is invalid without it.
    EXPECT_EQ(validarEmails(c.texto, prompts), c.valido);
    if (c.pedeSeparador)
        EXPECT_EQ(prompts.texts(),
                  QStringList{u"Por favor, separe os e-mails com ponto e vírgula (;)."_s});
    else
        EXPECT_TRUE(prompts.texts().isEmpty());
}

// Seven characters are rejected and eight accepted. A dot may not sit next to the @ or at either
// end, but only the first address of a list is checked for that. Non-ASCII letters, + and / make
// the text invalid.
INSTANTIATE_TEST_SUITE_P(
    Funcoes, ValidarEmailsTest,
    ::testing::Values(
        CasoEmail{"simples", "ana@loja.com.br", true, false},
        CasoEmail{"lista", "ana@loja.com;bia@loja.com", true, false},
        CasoEmail{"sete_caracteres", "a@b.com", false, false},
        CasoEmail{"oito_caracteres", "ab@c.com", true, false},
        CasoEmail{"duas_arrobas_sem_separador", "ana@loja.com bia@loja.com", false, true},
        CasoEmail{"sem_arroba_sem_separador", "ana.loja.com", false, true},
        CasoEmail{"sem_ponto", "ana@lojacom", false, false},
        CasoEmail{"comeca_com_ponto", ".ana@loja.com", false, false},
        CasoEmail{"termina_com_ponto", "ana@loja.com.", false, false},
        CasoEmail{"comeca_com_arroba", "@ana;loja.com", false, false},
        CasoEmail{"termina_com_arroba", "ana.loja;com@", false, false},
        CasoEmail{"ponto_depois_da_arroba", "ana@.loja.com", false, false},
        CasoEmail{"ponto_antes_da_arroba", "ana.@loja.com", false, false},
        CasoEmail{"so_primeira_arroba_na_lista", "ana@loja.com;bia@.loja.com", true, false},
        CasoEmail{"lista_sem_arroba", "ana.loja;bia.loja", false, false},
        CasoEmail{"acento", u"joão@loja.com"_s, false, false},
        CasoEmail{"enhe", u"peña@loja.com"_s, false, false},
        CasoEmail{"mais", "ana+x@loja.com", false, false},
        CasoEmail{"barra", "ana/x@loja.com", false, false},
        CasoEmail{"til_solto", u"ana˜x@loja.com"_s, false, false},
        CasoEmail{"ordinal", u"anaº@loja.com"_s, false, false}),
    [](const auto& info) { return std::string(info.param.nome); });

// bandeiraCartao: prefix order and case sensitivity.
TEST(BandeiraCartao, PrimeiroPrefixoEncontrado)
{
    const struct {
        QString nome;
        int indice;
    } casos[] = {
        {"VISA ELECTRON", 0}, {"MASTERCARD", 1}, {"MAESTRO", 1}, {"AMERICANEXPRESS", 2},
        {"ELO DEBITO", 5},    {"HIPERCARD", 6},  {"HIPER", 16},  {"HIPER DEBITO", 16},
        {"VR REFEICAO", 25},  {"TICKET", 26},    {"visa", 27},   {"Elo", 27},
        {"AMEX", 27},         {"", 27},
    };
    // The index of the first listed prefix that matches is expected, so order decides: HIPERCARD
    // gives 6 although HIPER alone gives 16. Lowercase names, AMEX and the empty name all give 27.
    for (const auto& c : casos)
        EXPECT_EQ(bandeiraCartao(c.nome), c.indice) << c.nome.toStdString();
}

// cfopItemNFCe: the CST groups, own production, fuel station and the blank CST.
TEST(CfopItemNFCe, PorCstProducaoEPosto)
{
    const struct {
        const char* cst;
        bool producaoPropria;
        bool posto;
        const char* esperado;
    } casos[] = {
        {"0", false, false, "5102"},   {"00", false, true, "5102"},  {"20", false, true, "5102"},
        {"40", false, false, "5102"},  {"41", false, false, "5102"}, {" 51 ", false, false, "5102"},
        {"0", true, false, "5101"},    {"060", true, true, "5101"},  {"060", false, true, "5656"},
        {"060", false, false, "5405"}, {"10", false, false, "5405"},
        {"", false, false, "atual"},   {"  ", true, true, "atual"},  {"X1", false, false, "atual"},
    };
    // The CST is trimmed. 0, 00, 20, 40, 41 and 51 give 5102, or 5101 under own production. 060
    // gives 5101 under own production even at a station, otherwise 5656 at a station and 5405
    // elsewhere. 10 gives 5405. A blank or unknown CST returns the CFOP passed in.
    for (const auto& c : casos)
        EXPECT_EQ(cfopItemNFCe(c.cst, c.producaoPropria, c.posto, "atual"), c.esperado)
            << "CST '" << c.cst << "' propria " << c.producaoPropria << " posto " << c.posto;
}

TEST(ValidarEAN8, DigitoVerificador)
{
    const struct {
        const char* texto;
        bool valido;
    } casos[] = {
        {"96385074", true},  {"73513537", true},   {"96385075", false}, {"9638507", false},
        {"963850740", false}, {"9638507a", false}, {"9638 074", false}, {"00000000", true},
    };
    // Exactly eight ASCII digits whose last digit is the check digit. All zeros passes, and a
    // space or letter fails.
    for (const auto& c : casos)
        EXPECT_EQ(validarEAN8(c.texto), c.valido) << c.texto;
}

TEST(EhInteiro, ConverteEm64Bits)
{
    const struct {
        const char* texto;
        bool inteiro;
    } casos[] = {
        {"123", true},   {"-45", true},  {"9223372036854775807", true},
        {"9223372036854775808", false},  {"", false}, {"12a", false},
        {"1.5", false},  {"ABC", false},
    };
    // The largest signed 64-bit value parses, and one more overflows and is rejected. An empty
    // text, a decimal point or letters are rejected.
    for (const auto& c : casos)
        EXPECT_EQ(ehInteiro(c.texto), c.inteiro) << c.texto;
}

TEST(IntToBool, SomentePositivoEVerdadeiro)
{
    EXPECT_TRUE(intToBool(1));
    EXPECT_TRUE(intToBool(2));
    EXPECT_FALSE(intToBool(0));
    EXPECT_FALSE(intToBool(-1));
}

TEST(DataSQL, DataInvalidaDaVazio)
{
    // An invalid date gives an empty string, not a formatted text.
    EXPECT_EQ(dataSQL(QDate()), "");
}

TEST(LerArquivoTexto, ConteudoOuVazio)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString arquivo = dir.filePath("nota.txt");
    QFile file(arquivo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(u"linha 1\r\nSão Paulo\n"_s.toUtf8());
    file.close();

    // The file is read as UTF-8 with its CRLF and LF endings kept as written. A missing file gives
    // an empty string.
    EXPECT_EQ(lerArquivoTexto(arquivo), u"linha 1\r\nSão Paulo\n"_s);
    EXPECT_EQ(lerArquivoTexto(dir.filePath("nao_existe.txt")), "");
}

TEST(Pingar, RespostaOuFalso)
{
    // Loopback always answers: either something listens on the web ports or the host refuses.
    EXPECT_TRUE(pingar("127.0.0.1"));
    EXPECT_FALSE(pingar(""));
    // The .invalid domain is reserved and never resolves, so a name lookup failure must also give
    // false.
    EXPECT_FALSE(pingar("host-que-nao-existe.invalid"));
}

} // namespace
} // namespace valdoria::data
