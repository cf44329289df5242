// The seller of the sale, chosen through the real dialogs on the demo database.
#include "attendance/tfrmvendedor.h"
#include "data/database.h"
#include "support/testdb.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace valdoria::attendance;
namespace vt = valdoria::testing;

// Each test gets its own copy of the LocalDemo database in pasta. SetUp opens that copy and adds
// seller 000012, so typing "juliana" matches two rows. The ASSERTs stop the test at once if the
// copy, the connection or the insert fails.
class Vendedor_ : public ::testing::Test {
protected:
    void SetUp() override
    {
        valdoria::data::ConnectionSettings local;
        local.database = vt::freshDatabase(vt::Template::LocalDemo, pasta);
        // open returns an empty QString on success and error text otherwise, so a failure prints
        // the reason in the assertion message.
        ASSERT_EQ(db.open(local), QString());
        QSqlQuery q(db.handle());
        // A second JULIANA makes the name ambiguous; code 12 is reachable only by its number.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO VENDEDORES (CODIGO, NOME) VALUES ('000012', 'JULIANA ANDRADE')")));
    }
    // Runs the dialog the way the finalisation does, typing `texto` and pressing Enter twice.
    std::optional<Vendedor> escolher(const QString& texto, const QString& consumidor = {},
                                    const std::function<void()>& antesDoEnter = {})
    {
        // The dialog gets the seller list, the customer code and the default lookup, built the way
        // the finalisation builds them. Its message callback records only messages shown for a
        // positive number of milliseconds, so messages with no duration never reach avisos.
        TfrmVendedor janela(vendedores, consumidor, consultaVendedorPadrao(vendedores, false, nullptr),
                            [this](const QString& t, const QColor&, int, int ms) { if (ms > 0) avisos << t; });
        // QDialog::open shows the window and returns at once instead of running a local loop, so
        // the test can keep sending keys to it.
        janela.open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&janela));
        // An empty texto types nothing and presses no Enter in the field. Whatever the dialog
        // resolved on opening, for example from consumidor, decides the result.
        if (!texto.isEmpty()) {
            QTest::keyClicks(janela.edtVendedor, texto);
            // The callback is posted with a zero timer before Return because that Enter may open a
            // modal list. keyClick then blocks inside the list's event loop, which is where the
            // timer fires.
            if (antesDoEnter)
                QTimer::singleShot(0, antesDoEnter);
            QTest::keyClick(janela.edtVendedor, Qt::Key_Return);
        }
        // The offscreen platform activates no window after a modal one closes.
        janela.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&janela));
        // The confirm button is pressed only if the first Enter left focus on it. For "zz" focus
        // stays in the field, the dialog is never accepted and escolher returns nullopt.
        if (janela.bt_confirmar->hasFocus())
            QTest::keyClick(janela.bt_confirmar, Qt::Key_Return);
        // Read before the dialog is destroyed so tests can check that the field was rewritten with
        // the chosen seller's name.
        campo = janela.edtVendedor->text();
        return janela.result() == QDialog::Accepted ? janela.vendedor() : std::nullopt;
    }
    // Members are built in this order and destroyed in reverse: the folder outlives the database
    // connection, and vendedores is built on db before SetUp opens it.
    vt::TestFolder pasta;
    valdoria::data::Database db{QStringLiteral("vendedor_teste")};
    Vendedores vendedores{db};
    QStringList avisos;
    QString campo;
};

// One typed entry with its expected seller and the expected warnings.
struct CasoVendedor {
    const char* texto;
    int codigo;   // 0: not chosen
    // Every recorded message joined with '|', or "" when none was shown.
    const char* aviso;
};

class Escolha : public Vendedor_, public ::testing::WithParamInterface<CasoVendedor> {};

// When a seller is chosen, its integer code must match and the field must then hold its full name
// rather than the typed text.
TEST_P(Escolha, PorNomeOuCodigo)
{
    const auto& c = GetParam();
    const auto v = escolher(QString::fromUtf8(c.texto));
    EXPECT_EQ(v ? v->codigoInteiro() : 0, c.codigo);
    if (v) {
        EXPECT_EQ(campo, v->nome);
    }
    EXPECT_EQ(avisos.join(QLatin1Char('|')), QString::fromUtf8(c.aviso));
}

// "ric" resolves by part of a name to seller 3, while "2" and "12" resolve by number. 12 is the
// row SetUp added, which "juliana" alone cannot reach. "zz" chooses nobody and shows exactly one
// warning.
INSTANTIATE_TEST_SUITE_P(Demo, Escolha,
                         ::testing::Values(CasoVendedor{"ric", 3, ""}, CasoVendedor{"2", 2, ""},
                                           CasoVendedor{"12", 12, ""},
                                           CasoVendedor{"zz", 0, "Vendedor não encontrado!"}));

// "juliana" matches 000002 JULIANA MOTA and 000012 JULIANA ANDRADE. The list must be ordered by
// name, so the second row is MOTA even though its code is smaller.
TEST_F(Vendedor_, NomeAmbiguoAbreAListaOrdenadaEAEscolhaPreencheONome)
{
    QStringList listados;
    const auto escolherSegunda = [&] {
        // The list window is modal over the seller dialog: look at it and pick the second row.
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<TfrmVendedorConsulta*>(QApplication::activeModalWidget()); }));
        auto* lista = qobject_cast<TfrmVendedorConsulta*>(QApplication::activeModalWidget());
        ASSERT_TRUE(lista);
        // The rows may be filled only after the window appears, so the names are read once at
        // least one row exists.
        ASSERT_TRUE(QTest::qWaitFor([&] { return lista->grid->rowCount() > 0; }));
        for (int l = 0; l < lista->grid->rowCount(); ++l)
            listados << lista->grid->item(l, 1)->text();
        // Down moves from the first row to the second. Return chooses it and closes the list, and
        // only then does escolher carry on.
        QTest::keyClick(lista->grid, Qt::Key_Down);
        QTest::keyClick(lista->grid, Qt::Key_Return);
    };
    const auto v = escolher(QStringLiteral("juliana"), {}, escolherSegunda);
    EXPECT_EQ(listados, (QStringList{QStringLiteral("JULIANA ANDRADE"), QStringLiteral("JULIANA MOTA")}));
    ASSERT_TRUE(v);
    // codigo is the six-digit zero-padded text; codigoInteiro, used in the parameterised test, is
    // its numeric value.
    EXPECT_EQ(v->codigo, QStringLiteral("000002"));
    EXPECT_EQ(campo, QStringLiteral("JULIANA MOTA"));
}

TEST_F(Vendedor_, VendedorHabitualDoClienteJaVemResolvido)
{
    // Nothing is typed, so the seller has to come from customer 5 alone. The only key sent is
    // Enter on bt_confirmar, and only if that button has focus.
    const auto v = escolher({}, QStringLiteral("5"));   // ANA LIMA, seller 000003
    ASSERT_TRUE(v);
    EXPECT_EQ(v->nome, QStringLiteral("RICARDO ALVES"));
}

TEST_F(Vendedor_, CampoVazioAvisaEInformarVendedorSegueAConfiguracao)
{
    EXPECT_FALSE(escolher({}));
    // The sale starts with code 7 and name "X" so the overwrite to 0 is visible.
    VendedorVenda venda{7, QStringLiteral("X")};
    // With false as the first argument, a lookup that finds no seller still returns true and
    // clears the code to 0.
    EXPECT_TRUE(InformarVendedor(false, venda, [] { return std::optional<Vendedor>{}; }));
    EXPECT_EQ(venda.VendedorCodigo, 0);
    // With true, the same empty lookup makes InformarVendedor return false.
    EXPECT_FALSE(InformarVendedor(true, venda, [] { return std::optional<Vendedor>{}; }));
    // The chosen seller's text code "000002" is stored as the integer 2, together with its name.
    EXPECT_TRUE(InformarVendedor(true, venda, [] { return std::optional<Vendedor>{Vendedor{QStringLiteral("000002"), QStringLiteral("JULIANA MOTA")}}; }));
    EXPECT_EQ(venda.VendedorCodigo, 2);
    EXPECT_EQ(venda.VendedorNome, QStringLiteral("JULIANA MOTA"));
}

} // namespace
