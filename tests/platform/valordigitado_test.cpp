// Amounts and quantities as the operator types them into the checkout's fields.
#include "support/qstring_gtest.h"
#include "platform/valordigitado.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace valdoria;

namespace {

struct CasoLeitura {
    const char* texto;
    int casas;
    const char* valor;   // nullptr: not an amount
};

class LerValorDigitado : public ::testing::TestWithParam<CasoLeitura> {};

TEST_P(LerValorDigitado, LeSoValores)
{
    const CasoLeitura& c = GetParam();
    const auto lido = lerValorDigitado(QString::fromUtf8(c.texto), c.casas);
    if (!c.valor) {
        EXPECT_FALSE(lido) << c.texto << " read as " << lido->toString(6).toStdString();
        return;
    }
    ASSERT_TRUE(lido) << c.texto;
    EXPECT_EQ(*lido, *Decimal::parse(QString::fromLatin1(c.valor))) << c.texto;
}

INSTANTIATE_TEST_SUITE_P(Textos, LerValorDigitado, ::testing::Values(
    CasoLeitura{"1.234,56", 2, "1234.56"},
    CasoLeitura{"50,00", 2, "50"},
    CasoLeitura{"50.00", 2, "50"},             // the numeric keypad's dot
    CasoLeitura{"7.5", 2, "7.5"},
    CasoLeitura{"1.500", 2, "1500"},           // as the screens write one thousand five hundred
    CasoLeitura{"1.500", 3, "1500"},
    CasoLeitura{"1.234.567,8", 2, "1234567.8"},
    CasoLeitura{",5", 2, "0.5"},
    CasoLeitura{" 12 ", 2, "12"},
    CasoLeitura{"1,5", 3, "1.5"},
    CasoLeitura{"0,125", 3, "0.125"},
    CasoLeitura{"0,125", 2, nullptr},          // a third decimal is not a money amount
    CasoLeitura{"-2", 3, nullptr},
    CasoLeitura{"+2", 3, nullptr},
    CasoLeitura{"abc", 3, nullptr},
    CasoLeitura{"12abc", 2, nullptr},
    CasoLeitura{"1e3", 2, nullptr},
    CasoLeitura{"1,2,3", 2, nullptr},
    CasoLeitura{"12.34.5", 2, nullptr},
    CasoLeitura{"1 000", 2, nullptr},
    CasoLeitura{"", 2, nullptr},
    CasoLeitura{",", 2, nullptr}));

// What typing leaves in a field with the validator: keys that would not make an amount are
// refused one by one.
struct CasoDigitacao {
    const char* teclas;
    int casas;
    bool percentual;
    const char* campo;
};

class ValidadorNoCampo : public ::testing::TestWithParam<CasoDigitacao> {};

TEST_P(ValidadorNoCampo, SoAceitaValores)
{
    const CasoDigitacao& c = GetParam();
    QLineEdit campo;
    campo.setValidator(new ValidadorValor(c.casas, &campo, 9, c.percentual));
    QTest::keyClicks(&campo, QString::fromUtf8(c.teclas));
    EXPECT_EQ(campo.text(), QString::fromUtf8(c.campo));
}

INSTANTIATE_TEST_SUITE_P(Teclas, ValidadorNoCampo, ::testing::Values(
    CasoDigitacao{"12,34", 2, false, "12,34"},
    CasoDigitacao{"-12a,b345", 2, false, "12,34"},
    CasoDigitacao{"R$ 10", 2, false, "10"},
    CasoDigitacao{"1.234,567", 3, false, "1.234,567"},
    CasoDigitacao{"1,2,3", 2, false, "1,23"},
    CasoDigitacao{"1234567890123", 2, false, "123456789"},   // no endless figure
    CasoDigitacao{"10%", 2, true, "10%"},
    CasoDigitacao{"10%", 2, false, "10"}));

} // namespace
