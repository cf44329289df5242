// The pump panel without a controller: the pending list, Enter to sell, the calibration questions.
#include "fuel/painelabastecimento.h"
#include "data/database.h"
#include "platform/prompts.h"
#include "support/qstring_gtest.h"
#include "support/testdb.h"

#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace valdoria::fuel {
namespace {

using valdoria::testing::TestFolder;

// Each test gets a fresh LocalDemo database in its own folder. Prompts are scripted: answers are
// queued before the action, and every prompt shown is recorded.
class Painel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // open() returns an error text, so an empty string means the database opened.
        ASSERT_EQ(local.open({valdoria::testing::freshDatabase(valdoria::testing::Template::LocalDemo, dir, "local.fdb"),
                              "SYSDBA", {}}),
                  "");
    }
    // Inserts a pending fuelling (situacao 0) of product 6001 on pump 01, nozzle 01. The volume is
    // bound as text so cases can pass decimals such as "18.99".
    void pendente(int codigo, const char* qtde)
    {
        QSqlQuery q(local.handle());
        q.prepare("insert into posto_abastecimento (codigo, bomba, bico, data, hora, cod_produto, qtde, unitario, "
                  "total, ei, ef, situacao, tanque, numero_abastecimento) "
                  "values (?, '01', '01', current_date, '10:00', 6001, ?, 6.19, 0, 0, 0, 0, '01', '0001')");
        q.addBindValue(codigo);
        q.addBindValue(QString::fromLatin1(qtde));
        ASSERT_TRUE(q.exec());
    }
    // Returns the first column of the first row, or an invalid QVariant when the query fails or
    // returns no row.
    QVariant valor(const QString& sql)
    {
        QSqlQuery q(local.handle());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    // No controller is given. The sale callback only appends the code it receives to "vendidos",
    // so a test can see what was sold.
    std::unique_ptr<PainelAbastecimento> painel()
    {
        auto p = std::make_unique<PainelAbastecimento>(
            ServicosPainel{abastecimentos, prompts, [this](int c) { vendidos << c; }, {}}, nullptr, nullptr);
        p->iniciar();
        p->mostrar();
        return p;
    }
    // Matches the exact text, including any "&" mnemonic; returns null when no button matches.
    static QPushButton* botao(QWidget* w, const QString& texto)
    {
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == texto)
                return b;
        return nullptr;
    }

    TestFolder dir;
    data::Database local{QStringLiteral("fuel_painel")};
    Abastecimentos abastecimentos{local};
    ScriptedPrompts prompts;
    QList<int> vendidos;
};

TEST_F(Painel, SemConcentradorListaEVendeComEnter)
{
    pendente(5, "20");
    pendente(3, "10");
    auto p = painel();
    EXPECT_EQ(p->lbStatus()->text(), "Automação de leitura de abastecimento desabilitada");
    EXPECT_FALSE(botao(p.get(), "&Inserir Abastecimento")->isHidden());
    EXPECT_TRUE(botao(p.get(), "Trocar Preços")->isHidden());
    ASSERT_EQ(p->gridPendentes()->rowCount(), 2);
    EXPECT_EQ(p->gridPendentes()->item(0, 10)->text(), "3"); // code order
    // The demo database's four nozzles are all shown as ready when there is no controller.
    EXPECT_EQ(p->gridBicos()->rowCount(), 4);
    EXPECT_EQ(p->gridBicos()->item(0, 3)->text(), "PRONTA");
    // The day's meter row of every nozzle.
    EXPECT_EQ(valor("select count(*) from posto_bico_movimento where data = current_date").toInt(), 4);

    // The grid lists pending fuellings by code, so row 1 holds code 5 and Enter must sell exactly
    // that one and close the panel.
    p->gridPendentes()->selectRow(1);
    QTest::keyClick(p->gridPendentes(), Qt::Key_Return);
    EXPECT_EQ(vendidos, QList<int>{5});
    EXPECT_TRUE(p->isHidden());
}

// A volume to insert, the answers queued in order, the number of questions expected, and whether
// the fuelling ends up marked as a calibration and leaves the pending list.
struct CasoAfericao {
    const char* volume;
    std::vector<bool> respostas;
    int perguntas;
    bool marcado;
};

class Afericao : public Painel, public ::testing::WithParamInterface<CasoAfericao> {};

// A volume of 20 gets one confirmation. A volume of 25 or 18.99 gets a second question, and it is
// marked only when both answers are yes.
TEST_P(Afericao, VolumeForaDe19a21PerguntaDeNovo)
{
    const CasoAfericao c = GetParam();
    pendente(1, c.volume);
    auto p = painel();
    for (bool r : c.respostas)
        r ? prompts.answerYes() : prompts.answerNo();
    p->gridPendentes()->selectRow(0);
    botao(p.get(), "Aferição")->click();
    int perguntas = 0;
    for (const auto& s : prompts.shown())
        perguntas += s.kind == "question";
    EXPECT_EQ(perguntas, c.perguntas);
    // Trimmed so that padding on the stored text does not affect the comparison.
    EXPECT_EQ(valor("select numero_abastecimento from posto_abastecimento").toString().trimmed(),
              c.marcado ? "AFERIC" : "0001");
    EXPECT_EQ(p->gridPendentes()->rowCount(), c.marcado ? 0 : 1);
}
INSTANTIATE_TEST_SUITE_P(Painel, Afericao,
                         ::testing::Values(CasoAfericao{"20", {true}, 1, true}, CasoAfericao{"20", {false}, 1, false},
                                           CasoAfericao{"25", {true, true}, 2, true},
                                           CasoAfericao{"25", {true, false}, 2, false},
                                           CasoAfericao{"18.99", {true, true}, 2, true}));

// With no row selected, the button only warns and asks nothing.
TEST_F(Painel, AfericaoSemSelecaoAvisa)
{
    auto p = painel();
    botao(p.get(), "Aferição")->click();
    EXPECT_EQ(prompts.lastText(), "Por favor, selecione um abastecimento para registrar a aferição .");
}

} // namespace
} // namespace valdoria::fuel
