// The stored procedures through their wrappers: each insert lands one row with exact amounts,
// the counters never repeat, the open-coupon marks accept only their own names.
#include "data/consulta.h"
#include "data/database.h"
#include "data/procedimentos.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::data;
using valdoria::testing::Template;
using valdoria::testing::TestFolder;

namespace {

// Each test opens a fresh empty local database. sp is declared after db, so it is built on a
// database that already exists.
class Procedures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(db.open({valdoria::testing::freshDatabase(Template::LocalEmpty, pasta)}), QString());
    }
    // Returns the first column of the first row, or an empty QVariant when there is no row.
    // HighPrecision keeps numeric columns from arriving as double, so decimal comparisons are
    // exact. EXPECT is used because ASSERT cannot appear in a function that returns a value.
    QVariant valor(const QString& sql)
    {
        QSqlQuery q(db.handle());
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0) : QVariant();
    }
    // Only literal texts that parse as decimals are passed here.
    Decimal dec(const char* texto) { return *Decimal::parse(QLatin1String(texto)); }

    TestFolder pasta;
    Database db{QStringLiteral("sp-test")};
    Procedimentos sp{db};
};

} // namespace

TEST_F(Procedures, EveryInsertLandsItsRow)
{
    const QDate hoje(2026, 12, 13);
    const QTime agora(10, 30, 15);
    // The coupon header is filled positionally. The checks below read back only its VALOR_TOTAL of
    // 9.55 and the row count.
    EXPECT_TRUE(sp.spCupom({QStringLiteral("C1"), QStringLiteral("000123"), QStringLiteral("NFCE"), hoje, agora, 2,
                            dec("10.05"), dec("0.5"), dec("0"), dec("9.55"), dec("10"), dec("0.45"), 7, 0,
                            QStringLiteral("12345678909"), QStringLiteral("JOÃO"), 1, 1, QStringLiteral("001"), 1, 1,
                            QStringLiteral("000000123")}).ok());
    CupomItemInsert item;
    item.CODIGO = QStringLiteral("C1I1");
    item.COD_CUPOM = QStringLiteral("C1");
    item.ITEM = 1;
    item.COD_PRODUTO = 42;
    item.UNIDADE = QStringLiteral("UN");
    item.QTDE = dec("1.675");
    item.VALOR_UNITARIO = dec("2.675");
    // 1.675 × 2.675 = 4.480625, and the total is given rounded to 4.48.
    item.VALOR_TOTAL = dec("4.48");
    item.CST = QStringLiteral("000");
    item.ALIQUOTA = dec("17");
    EXPECT_TRUE(sp.spCupom_Item(item).ok());
    EXPECT_TRUE(sp.spCupom_Forma({QStringLiteral("C1F1"), QStringLiteral("C1"), QStringLiteral("DINHEIRO"), dec("10"), 1,
                                  QStringLiteral("DINHEIRO")}).ok());
    CupomConsumidorInsert consumidor;
    consumidor.CODIGO = QStringLiteral("C1");
    consumidor.NOME = QStringLiteral("MARIA CONCEIÇÃO");
    consumidor.UF = QStringLiteral("RS");
    EXPECT_TRUE(sp.spCupom_Consumidor(consumidor).ok());
    // The instalment is due 30 days after the sale date.
    EXPECT_TRUE(sp.spCupom_Crediario({QStringLiteral("C1P1"), QStringLiteral("C1"), hoje, agora, 7, hoje.addDays(30),
                                      dec("33.33"), QStringLiteral("1/3")}).ok());
    NaoFiscalInsert nf;
    nf.CODIGO = QStringLiteral("NF1");
    nf.ECF = QStringLiteral("NFCE");
    nf.DATA = hoje;
    nf.INDICE = QStringLiteral("01");
    nf.DESCRICAO = QStringLiteral("SANGRIA");
    nf.VALOR = dec("50");
    nf.HORA = agora;
    EXPECT_TRUE(sp.spNao_Fiscal(nf).ok());
    ReducaoZInsert z;
    z.CODIGO = QStringLiteral("Z1");
    z.DATA_MOVIMENTO = hoje;
    z.VENDA_BRUTA = dec("100.10");
    EXPECT_TRUE(sp.spReducaoZ(z).ok());
    EXPECT_TRUE(sp.spReducaoZ_Total_Parcial({QStringLiteral("Z1T1"), QStringLiteral("Z1"), QStringLiteral("01T0017"), dec("3.3")}).ok());
    EXPECT_TRUE(sp.spDAV({QStringLiteral("D1"), QStringLiteral("NFCE"), QStringLiteral("000001"), QStringLiteral("1"), hoje,
                          QStringLiteral("ORCAMENTO"), dec("12.5"), {}, {}}).ok());
    AbastecimentoInsert ab;
    ab.CODIGO = 1;
    ab.BOMBA = QStringLiteral("01");
    ab.BICO = QStringLiteral("01");
    ab.DATA = hoje;
    ab.HORA = QStringLiteral("10:30");
    ab.COD_PRODUTO = 1;
    ab.QTDE = dec("20.123");
    ab.UNITARIO = dec("6.199");
    ab.TOTAL = dec("124.74");
    EXPECT_TRUE(sp.St_Abastecimento(ab).ok());

    // Exact decimals survive the trip: 2.675 is not 2.67499999...
    EXPECT_EQ(decimalDe(valor(QStringLiteral("select VALOR_UNITARIO from CUPOM_ITEM where CODIGO = 'C1I1'"))), dec("2.675"));
    EXPECT_EQ(decimalDe(valor(QStringLiteral("select VALOR_TOTAL from CUPOM where CODIGO = 'C1'"))), dec("9.55"));
    EXPECT_EQ(decimalDe(valor(QStringLiteral("select QTDE from CUPOM_ITEM where CODIGO = 'C1I1'"))), dec("1.675"));
    EXPECT_EQ(valor(QStringLiteral("select NOME from CUPOM_CONSUMIDOR where CODIGO = 'C1'")).toString(), QStringLiteral("MARIA CONCEIÇÃO"));
    // Each of the ten tables holds exactly one row, so no wrapper wrote twice or into another
    // wrapper's table.
    for (const char* t : {"CUPOM", "CUPOM_ITEM", "CUPOM_FORMA", "CUPOM_CONSUMIDOR", "CUPOM_CREDIARIO", "NAO_FISCAL",
                          "REDUCAOZ", "REDUCAOZ_TOTAL_PARCIAL", "DAV", "POSTO_ABASTECIMENTO"})
        EXPECT_EQ(valor(QStringLiteral("select count(*) from %1").arg(QLatin1String(t))).toInt(), 1) << t;
}

TEST_F(Procedures, CountersNeverRepeat)
{
    for (auto contador : {&Procedimentos::spCodigo_Global, &Procedimentos::spDav_Codigo,
                          &Procedimentos::St_Abastecimento_codigo}) {
        // Each counter is called through a member pointer with a nullptr argument. Both results
        // must be present and the second strictly larger.
        const auto a = (sp.*contador)(nullptr);
        const auto b = (sp.*contador)(nullptr);
        ASSERT_TRUE(a && b);
        EXPECT_GT(*b, *a);
    }
}

TEST_F(Procedures, OpenCouponMarks)
{
    ASSERT_TRUE(sp.spCupom_Temp({QStringLiteral("000010"), QStringLiteral("NFCE"), QDate(2026, 12, 13), QTime(9, 0)}).ok());
    for (const char* marca : {"TOTALIZADO", "PAGO1", "PAGO2", "PAGO3", "FINALIZADO"})
        EXPECT_TRUE(sp.spCupom_Temp_Edit(QLatin1String(marca)).ok()) << marca;
    // The five mark columns are expected to add up to 5 after each mark is set once.
    EXPECT_EQ(valor(QStringLiteral("select TOTALIZADO + PAGO1 + PAGO2 + PAGO3 + FINALIZADO from CUPOM_TEMP")).toInt(), 5);
    // A name that is not a mark is refused and changes nothing.
    EXPECT_FALSE(sp.spCupom_Temp_Edit(QStringLiteral("FINALIZADO = 0; DELETE FROM CUPOM_TEMP")).ok());
    // The refused call left the single open coupon in place.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from CUPOM_TEMP")).toInt(), 1);
    EXPECT_TRUE(sp.spCupom_Temp_delete().ok());
    EXPECT_EQ(valor(QStringLiteral("select count(*) from CUPOM_TEMP")).toInt(), 0);
}

TEST_F(Procedures, CallsInsideATransactionVanishOnRollback)
{
    {
        // The transaction goes out of scope without commit, and the row inserted inside it is
        // expected to disappear.
        Transaction t(db);
        ASSERT_TRUE(t.active());
        EXPECT_TRUE(sp.spCupom_Forma({QStringLiteral("X1"), QStringLiteral("C9"), QStringLiteral("PIX"), dec("1"), 1,
                                      QStringLiteral("PIX")}).ok());
    }
    EXPECT_EQ(valor(QStringLiteral("select count(*) from CUPOM_FORMA")).toInt(), 0);
    {
        Transaction t(db);
        EXPECT_TRUE(sp.spCupom_Forma({QStringLiteral("X1"), QStringLiteral("C9"), QStringLiteral("PIX"), dec("1"), 1,
                                      QStringLiteral("PIX")}).ok());
        // After the explicit commit the same insert survives the end of the scope.
        EXPECT_TRUE(t.commit());
    }
    EXPECT_EQ(valor(QStringLiteral("select count(*) from CUPOM_FORMA")).toInt(), 1);
}

TEST_F(Procedures, NozzleMovementPerDay)
{
    // Two movements for one nozzle on one day are expected to merge into a single row. EF takes
    // the later 1010.5 and VOLUME adds 20 + 10 = 30.
    EXPECT_TRUE(sp.st_bico_movimento({1, QDate(2026, 12, 13), dec("1000.5"), dec("20")}).ok());
    EXPECT_TRUE(sp.st_bico_movimento({1, QDate(2026, 12, 13), dec("1010.5"), dec("10")}).ok());
    EXPECT_EQ(valor(QStringLiteral("select count(*) from POSTO_BICO_MOVIMENTO where COD_BICO = 1")).toInt(), 1);
    EXPECT_EQ(decimalDe(valor(QStringLiteral("select EF from POSTO_BICO_MOVIMENTO where COD_BICO = 1"))), dec("1010.5"));
    EXPECT_EQ(decimalDe(valor(QStringLiteral("select VOLUME from POSTO_BICO_MOVIMENTO where COD_BICO = 1"))), dec("30"));
}
