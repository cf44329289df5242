/*
 * Pins the text helpers of the fiscal module by example: column alignment with padding and
 * cutting, left zero padding, accent folding for single-byte devices, parsing of typed times and
 * dates, the tax code built from a CST and rate, and the program's number formats. Each case is
 * one input with its exact output.
 */
#include "fiscal/texto.h"

#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::fiscal;

namespace {

struct CasoAlinhamento {
    QString texto;
    int largura;
    QString preenchimento;
    Alinhamento modo;
    QString esperado;
};

class AlinharTexto : public ::testing::TestWithParam<CasoAlinhamento> {};

TEST_P(AlinharTexto, AjustaAsColunas)
{
    const auto& c = GetParam();
    EXPECT_EQ(alinharTexto(c.texto, c.largura, c.preenchimento, c.modo), c.esperado);
}

// Width 5 centres on 4 columns, so "AB" gets one star on each side, and the one spare column left
// by "ABC" goes on the left. TOTAL in width 35 uses 34 columns: 15 spaces before and 14 after. An
// empty fill pads with spaces, and text longer than the width keeps its first characters whatever
// the alignment.
INSTANTIATE_TEST_SUITE_P(Casos, AlinharTexto, ::testing::Values(
    // Odd widths centre on width - 1 columns.
    CasoAlinhamento{"AB", 5, "*", Alinhamento::Centro, "*AB*"},
    CasoAlinhamento{"AB", 6, "*", Alinhamento::Centro, "**AB**"},
    CasoAlinhamento{"ABC", 5, "*", Alinhamento::Centro, "*ABC"},
    CasoAlinhamento{"TOTAL", 35, "", Alinhamento::Centro, QString(15, ' ') + "TOTAL" + QString(14, ' ')},
    CasoAlinhamento{"ABCDEFGHIJ", 6, " ", Alinhamento::Centro, "ABCDEF"},
    // Accented letters print as they are and take one column each, composed or not.
    CasoAlinhamento{"Ação", 6, " ", Alinhamento::Esquerda, "Ação  "},
    CasoAlinhamento{QString::fromUtf8("Ac\u0327a\u0303o"), 6, " ", Alinhamento::Esquerda, "Ação  "},
    CasoAlinhamento{"Ação", 6, "", Alinhamento::Direita, "  Ação"},
    CasoAlinhamento{"ABCDEFG", 4, " ", Alinhamento::Esquerda, "ABCD"},
    CasoAlinhamento{"ABCDEFG", 4, " ", Alinhamento::Direita, "ABCD"},
    CasoAlinhamento{"12", 5, "0", Alinhamento::Direita, "00012"}));

TEST(Texto, ZerosEsquerdaNaoCortaTextoMaisLongo)
{
    EXPECT_EQ(zerosEsquerda("123", 2), "123");
    EXPECT_EQ(zerosEsquerda("7", 3), "007");
    EXPECT_EQ(zerosEsquerda("", 2), "00");
}

TEST(Texto, DobrarAcentosParaDispositivosDeUmByte)
{
    EXPECT_EQ(dobrarAcentos("Ação"), "Acao");
    EXPECT_EQ(dobrarAcentos("ÁÉÍÓÚ âêô ÇçÑñ àü"), "AEIOU aeo CcNn au");
    EXPECT_EQ(dobrarAcentos("nº 1ª"), "no 1a");
}

TEST(Texto, DatasEHoras)
{
    // Four digits gain :00 seconds, six digits get their colons, and text that already has a colon
    // is left as it is. The date 311224 reads as 31/12/2024, and text that is no date gives an
    // invalid QDate.
    EXPECT_EQ(textoParaHora("1230"), "12:30:00");
    EXPECT_EQ(textoParaHora("123045"), "12:30:45");
    EXPECT_EQ(textoParaHora("12:30"), "12:30");
    EXPECT_EQ(textoParaData("311224"), QDate(2024, 12, 31));
    EXPECT_EQ(textoParaData("01022023"), QDate(2023, 2, 1));
    EXPECT_EQ(textoParaData("15/08/2022"), QDate(2022, 8, 15));
    EXPECT_FALSE(textoParaData("amanhã").isValid());
}

TEST(Texto, CodigoTributacao)
{
    const auto taxa = [](const char* t) { return *Decimal::parse(t); };
    // 060 and 070 give FF, 030 gives II and 090 gives NN whatever the rate. Other CSTs give the
    // rate times 100 in four digits, so 7 is 0700, and a comma decimal such as 12,5 gives 1250.
    EXPECT_EQ(codigoTributacao("060", 9, taxa("18")), "FF");
    EXPECT_EQ(codigoTributacao("070", 9, taxa("0")), "FF");
    EXPECT_EQ(codigoTributacao("030", 9, taxa("0")), "II");
    EXPECT_EQ(codigoTributacao("090", 9, taxa("0")), "NN");
    EXPECT_EQ(codigoTributacao("000", 9, taxa("18")), "1800");
    EXPECT_EQ(codigoTributacao("000", 9, taxa("7")), "0700");
    EXPECT_EQ(codigoTributacao("020", 9, taxa("12,5")), "1250");
}

TEST(Texto, NumerosNoFormatoDoPrograma)
{
    EXPECT_EQ(somenteDigitos("12.345-6a"), "123456");
    EXPECT_EQ(formatarValor(*Decimal::parse("1234567.5")), "1.234.567,50");
    EXPECT_EQ(formatarDecimalSimples(*Decimal::parse("1.5"), 3), "1,500");
    EXPECT_EQ(formatarCnpj("12345678000190"), "12.345.678/0001-90");
    EXPECT_EQ(formatarData(QDate(2024, 3, 5)), "05/03/2024");
}

} // namespace
