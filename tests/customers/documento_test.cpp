/*
 * Checks conferirDocumento against a table of raw field texts: each row gives whether the document
 * should pass and the masked text it should produce, which comes back even when the document is
 * invalid. Digits go into the CPF or CNPJ mask according to their length, surrounding blanks are
 * dropped, and an empty field counts as valid with an empty mask.
 */
#include "customers/documento.h"

#include <gtest/gtest.h>

namespace {

using namespace valdoria::customers;

struct CasoDocumento {
    const char* campo;
    bool valido;
    const char* mascarado;
};

class Documento : public ::testing::TestWithParam<CasoDocumento> {};

TEST_P(Documento, ConferenciaNaConfirmacao)
{
    const CasoDocumento& c = GetParam();
    const DocumentoConferido r = conferirDocumento(QString::fromUtf8(c.campo));
    EXPECT_EQ(r.valido, c.valido);
    EXPECT_EQ(r.mascarado, QString::fromUtf8(c.mascarado));
}

// A short field leaves '_' in the unfilled slot, and a letter keeps its place in the mask; both
// fail.
INSTANTIATE_TEST_SUITE_P(
    Tabela, Documento,
    ::testing::Values(CasoDocumento{"123.456.789-09", true, "123.456.789-09"},
                      CasoDocumento{"52998224725", true, "529.982.247-25"},
                      CasoDocumento{" 111.444.777-35 ", true, "111.444.777-35"},
                      CasoDocumento{"52998224724", false, "529.982.247-24"},     // last digit wrong
                      CasoDocumento{"11111111111", false, "111.111.111-11"},     // repeated digits
                      CasoDocumento{"11222333000181", true, "11.222.333/0001-81"},
                      CasoDocumento{"12.345.678/0001-95", true, "12.345.678/0001-95"},
                      CasoDocumento{"11222333000182", false, "11.222.333/0001-82"},
                      CasoDocumento{"00000000000000", false, "00.000.000/0000-00"},
                      CasoDocumento{"1234567890", false, "123.456.789-0_"},      // short
                      CasoDocumento{"5299822472A", false, "529.982.247-2A"},
                      CasoDocumento{"", true, ""}));

// Length decides which check applies: an 11-digit CPF fails as CNPJ, a 12-digit string fails as
// CPF, and a valid CNPJ fails as CPF.
TEST(Documento, CpfECnpjSoComOsDigitosCertos)
{
    EXPECT_TRUE(validarCPF(QStringLiteral("93541134780")));
    EXPECT_FALSE(validarCPF(QStringLiteral("935411347800")));
    EXPECT_FALSE(validarCNPJ(QStringLiteral("93541134780")));
    EXPECT_TRUE(validarCNPJ(QStringLiteral("98765432000198")));
    EXPECT_FALSE(validarCPF(QStringLiteral("98765432000198")));
}

} // namespace
