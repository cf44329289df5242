// The item limits of the counter as "ValdoriaPDV.ini" gives them.
#include "support/qstring_gtest.h"
#include "data/carregarconfiguracao.h"
#include "platform/inifile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace valdoria::data {
namespace {

// One table row: the text written for each INI key, or nullptr to leave that key out, and the
// decimal texts that the loaded limits must equal.
struct CasoLimites {
    const char* nome;
    const char* quantidade;   // nullptr: key absent
    const char* total;
    const char* quantidadeLida;
    const char* totalLido;
};

class LimitesItemTeste : public ::testing::TestWithParam<CasoLimites> {};

TEST_P(LimitesItemTeste, LidosDoIniOuPadrao)
{
    const CasoLimites& c = GetParam();
    QTemporaryDir pasta;
    IniFile ini(pasta.filePath(QStringLiteral("ValdoriaPDV.ini")));
    if (c.quantidade)
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("QuantidadeMaximaItem"), QString::fromUtf8(c.quantidade));
    if (c.total)
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("TotalMaximoItem"), QString::fromUtf8(c.total));
    ASSERT_TRUE(ini.save());
    // A new IniFile on the saved path is read, so the values pass through the file. The cases
    // expect several things: comma decimals with dot thousands ("25.000,00" gives 25000), and
    // unreadable, zero or negative values falling back to 9999 and 999999.99.
    const LimitesItem l = CarregarConfiguracao::limitesItem(IniFile(ini.path()));
    EXPECT_EQ(l.quantidadeMaxima, *Decimal::parse(QString::fromLatin1(c.quantidadeLida)));
    EXPECT_EQ(l.totalMaximo, *Decimal::parse(QString::fromLatin1(c.totalLido)));
}

// The lambda names each generated test after the case's nome field.
INSTANTIATE_TEST_SUITE_P(Chaves, LimitesItemTeste, ::testing::Values(
    CasoLimites{"Ausentes", nullptr, nullptr, "9999", "999999.99"},
    CasoLimites{"Informados", "500", "25.000,00", "500", "25000"},
    CasoLimites{"Fracionados", "12,5", "150,75", "12.5", "150.75"},
    CasoLimites{"IlegiveisFicamNoPadrao", "muito", "R$ mil", "9999", "999999.99"},
    CasoLimites{"ZeroOuNegativoFicaNoPadrao", "0", "-10", "9999", "999999.99"}),
    [](const auto& i) { return std::string(i.param.nome); });

} // namespace
} // namespace valdoria::data
