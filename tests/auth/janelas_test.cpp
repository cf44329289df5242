// Keyboard flows of the login and supervisor windows, offscreen.
#include "auth/tfrmsenha.h"
#include "auth/tfrmsenha_supervisor.h"
#include "fixture.h"
#include "platform/prompts.h"

#include <QLineEdit>
#include <QTest>

namespace {

using valdoria::ScriptedPrompts;
using valdoria::auth::EstadoSupervisor;
using valdoria::auth::MarcadorOperador;
using valdoria::auth::Tfrmsenha;
using valdoria::auth::TfrmSenha_Supervisor;

// Builds the login window over the fixture's access check, a set of scripted prompts, the login
// attempt counter and the operator marker.
class Login : public AcessoFixture {
protected:
    void abrir()
    {
        // Preset to true so the test can see that opening the window clears it.
        ctx.LoginAceito = true;  // the window must reset it
        janela = std::make_unique<Tfrmsenha>(acesso, prompts, tentativas.login, MarcadorOperador);
        janela->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
        // Activated and focused explicitly so the key clicks reach ed_codigo.
        janela->activateWindow();
        janela->ed_codigo->setFocus();
    }
    ScriptedPrompts prompts;
    // Held by pointer so abrir can create the window inside the test body, and so the window is
    // destroyed with the fixture.
    std::unique_ptr<Tfrmsenha> janela;
};

// Enter on an empty code keeps focus in that field. Non-digits are dropped as they are typed, so
// "a1b-2.c" becomes "12". With a code present, Enter moves to a masked password field.
TEST_F(Login, CodigoSoAceitaDigitosEEnterPassaParaASenha)
{
    abrir();
    EXPECT_FALSE(ctx.LoginAceito);
    QTest::keyClick(janela->ed_codigo, Qt::Key_Return);
    EXPECT_TRUE(janela->ed_codigo->hasFocus()) << "Enter with an empty code stays";
    QTest::keyClicks(janela->ed_codigo, QStringLiteral("a1b-2.c"));
    EXPECT_EQ(janela->ed_codigo->text(), QStringLiteral("12"));
    QTest::keyClick(janela->ed_codigo, Qt::Key_Backspace);
    EXPECT_EQ(janela->ed_codigo->text(), QStringLiteral("1"));
    QTest::keyClick(janela->ed_codigo, Qt::Key_Return);
    EXPECT_TRUE(janela->ed_senha->hasFocus());
    EXPECT_EQ(janela->ed_senha->echoMode(), QLineEdit::Password);
}

TEST_F(Login, SenhaErradaAvisaEFicaSenhaCertaEntra)
{
    abrir();
    QTest::keyClicks(janela->ed_codigo, QStringLiteral("1"));
    QTest::keyClick(janela->ed_codigo, Qt::Key_Return);
    // 9999 is a supervisor password, not operator 1's, so this login is refused.
    QTest::keyClicks(janela->ed_senha, QStringLiteral("9999"));
    QTest::keyClick(janela->ed_senha, Qt::Key_Return);
    // A wrong password shows exactly one error prompt and leaves the window open with no login.
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown().front().text, QStringLiteral("Acesso não autorizado!"));
    EXPECT_EQ(prompts.shown().front().caption, QStringLiteral("Erro"));
    EXPECT_TRUE(janela->isVisible());
    EXPECT_FALSE(ctx.LoginAceito);

    // The wrong text is still in the field and has to be cleared before the right one is typed.
    janela->ed_senha->clear();
    QTest::keyClicks(janela->ed_senha, QStringLiteral("1234"));
    QTest::keyClick(janela->ed_senha, Qt::Key_Return);
    EXPECT_TRUE(ctx.LoginAceito);
    EXPECT_FALSE(janela->isVisible());
    // A good login through this window writes operator 1 and its name into ctx.
    EXPECT_EQ(ctx.OperadorCodigo, 1);
    EXPECT_EQ(ctx.OperadorNome, QStringLiteral("OPERADOR DEMO"));
}

TEST_F(Login, EscFechaSemLogin)
{
    abrir();
    QTest::keyClicks(janela->ed_codigo, QStringLiteral("1"));
    QTest::keyClick(janela->ed_codigo, Qt::Key_Return);
    QTest::keyClicks(janela->ed_senha, QStringLiteral("1234"));
    // Esc closes the window without checking the password: no prompt appears and the operator
    // stays at 0.
    QTest::keyClick(janela->ed_senha, Qt::Key_Escape);
    EXPECT_FALSE(janela->isVisible());
    EXPECT_FALSE(ctx.LoginAceito);
    EXPECT_EQ(ctx.OperadorCodigo, 0);
    EXPECT_TRUE(prompts.shown().empty());
}

// Typed password, the key that closes the window and the expected flags and warning.
struct CasoSupervisor {
    const char* nome;
    QString senha;
    Qt::Key tecla;
    bool autorizou;
    bool cancelou;
    bool avisou;
};

class Supervisor : public AcessoFixture, public ::testing::WithParamInterface<CasoSupervisor> {};

TEST_P(Supervisor, SoEnterOuEscFechamAJanela)
{
    const CasoSupervisor& c = GetParam();
    ScriptedPrompts prompts;
    // Both flags start true so the test can see that opening the window resets them.
    EstadoSupervisor estado{true, true};
    QStringList linha;
    TfrmSenha_Supervisor janela(acesso, prompts, tentativas.supervisor, estado,
                                [&](const QString& texto, const QColor&, int) { linha << texto; });
    janela.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    janela.activateWindow();
    janela.ed_senha->setFocus();
    EXPECT_FALSE(estado.SupervisorAutorizou);
    EXPECT_FALSE(estado.SupervisorCancelou);
    EXPECT_TRUE(linha.contains(TfrmSenha_Supervisor::TextoEntrada));

    QTest::keyClicks(janela.ed_senha, c.senha);
    QTest::keyClick(janela.ed_senha, c.tecla);
    // Each case closes the window with its one key. The flags then record the outcome, and only
    // refused passwords show a warning.
    EXPECT_FALSE(janela.isVisible());
    EXPECT_EQ(estado.SupervisorAutorizou, c.autorizou);
    EXPECT_EQ(estado.SupervisorCancelou, c.cancelou);
    EXPECT_EQ(prompts.texts(), c.avisou ? QStringList{QStringLiteral("Acesso não autorizado!")} : QStringList{});
}

// Return and keypad Enter both confirm a MESTRE password. MESTRE_6 and an operator password are
// refused: they count as cancelled and show one warning. Esc cancels silently, even after a
// correct password.
INSTANTIATE_TEST_SUITE_P(
    Casos, Supervisor,
    ::testing::Values(CasoSupervisor{"mestre1", "9999", Qt::Key_Return, true, false, false},
                      CasoSupervisor{"mestre5", "5555", Qt::Key_Enter, true, false, false},
                      CasoSupervisor{"mestre6", "6666", Qt::Key_Return, false, true, true},
                      CasoSupervisor{"senhaDeOperador", "1234", Qt::Key_Return, false, true, true},
                      CasoSupervisor{"esc", "9999", Qt::Key_Escape, false, true, false}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace
