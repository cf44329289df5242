// Wrong passwords slow the login and supervisor windows down; the log keeps one line per failure.
#include "auth/tentativassenha.h"
#include "auth/tfrmsenha.h"
#include "auth/tfrmsenha_supervisor.h"
#include "fixture.h"
#include "platform/prompts.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using valdoria::ScriptedPrompts;
using valdoria::auth::EstadoSupervisor;
using valdoria::auth::MarcadorOperador;
using valdoria::auth::TentativasSenha;
using valdoria::auth::Tfrmsenha;
using valdoria::auth::TfrmSenha_Supervisor;

// The cases expect no wait for the first three failures, 1 s at the fourth, then a doubling with
// each further failure (5 gives 2, 6 gives 4, 8 gives 16) until the cap: 9 failures would give 32,
// so they get 30, as 1000 does.
TEST(EsperaSenha, CresceEPara)
{
    const std::pair<int, int> casos[] = {{0, 0}, {1, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 4},
                                         {8, 16}, {9, 30}, {10, 30}, {1000, 30}};
    for (const auto& [falhas, segundos] : casos)
        EXPECT_EQ(TentativasSenha::esperaApos(falhas), segundos) << falhas << " falhas";
    // One second takes the singular "segundo"; any other count takes "segundos".
    EXPECT_EQ(TentativasSenha::textoAguarde(1), QStringLiteral("Aguarde 1 segundo para tentar novamente."));
    EXPECT_EQ(TentativasSenha::textoAguarde(30), QStringLiteral("Aguarde 30 segundos para tentar novamente."));
}

class Tentativas : public AcessoFixture {
protected:
    // Reads the failure log as a list of lines. A file that cannot be opened, such as one where
    // nothing was logged yet, gives an empty list, and SkipEmptyParts drops the empty piece after
    // the last newline.
    QStringList log() const
    {
        QFile f(arquivoLog);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A fresh login window each time, as the program opens one: the count must survive it.
    void login(const QString& codigo, const QString& senha)
    {
        // tentativas.login is the fixture's login counter, handed by reference to each new window.
        Tfrmsenha janela(acesso, prompts, tentativas.login, MarcadorOperador);
        janela.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
        // The window is activated and the code field focused first so that the simulated keys
        // reach the fields.
        janela.activateWindow();
        janela.ed_codigo->setFocus();
        QTest::keyClicks(janela.ed_codigo, codigo);
        QTest::keyClick(janela.ed_codigo, Qt::Key_Return);
        QTest::keyClicks(janela.ed_senha, senha);
        QTest::keyClick(janela.ed_senha, Qt::Key_Return);
        // A refused login leaves the window open, and an accepted one closes it.
        EXPECT_EQ(janela.isVisible(), !ctx.LoginAceito);
    }

    // Returns what the window left in the fixture's estado once Return is pressed in the password
    // field.
    bool supervisor(const QString& senha)
    {
        TfrmSenha_Supervisor janela(acesso, prompts, tentativas.supervisor, estado);
        janela.open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&janela));
        janela.activateWindow();
        janela.ed_senha->setFocus();
        QTest::keyClicks(janela.ed_senha, senha);
        QTest::keyClick(janela.ed_senha, Qt::Key_Return);
        return estado.SupervisorAutorizou;
    }

    ScriptedPrompts prompts;
    EstadoSupervisor estado;
};

TEST_F(Tentativas, LoginEsperaCadaVezMaisAteOTetoESenhaCertaZera)
{
    const QString errada = QStringLiteral("s3gr3d0");
    for (int i = 0; i < 3; ++i) {
        prompts.clear();
        login(QStringLiteral("2"), errada);
        EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("Acesso não autorizado!")});
    }
    // From the fourth wrong password on, each one holds the next try back longer, up to 30 s.
    int tentativasFeitas = 3;
    // The waits 1, 2, 4, 8, 16, 30, 30 are what esperaApos gives for the 4th to the 10th failure,
    // so tentativasFeitas ends at 3 + 7 = 10.
    for (const int espera : {1, 2, 4, 8, 16, 30, 30}) {
        prompts.clear();
        login(QStringLiteral("2"), errada);
        ++tentativasFeitas;
        EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("Acesso não autorizado!")});

        // While it waits, not even the right password is tried.
        prompts.clear();
        // The right password, typed during the wait, is refused with the wait text and is not
        // counted as a failure.
        login(QStringLiteral("2"), QStringLiteral("4321"));
        EXPECT_FALSE(ctx.LoginAceito);
        EXPECT_EQ(prompts.texts(), QStringList{TentativasSenha::textoAguarde(espera)});
        EXPECT_EQ(prompts.shown().front().caption, QStringLiteral("Aviso"));

        // With 1 ms still to go, the remaining time is rounded up, so the text still says 1
        // segundo. The last 1 ms then ends the wait exactly.
        relogio.avancar(std::chrono::seconds(espera) - 1ms);
        prompts.clear();
        login(QStringLiteral("2"), QStringLiteral("4321"));
        EXPECT_EQ(prompts.texts(), QStringList{TentativasSenha::textoAguarde(1)});
        relogio.avancar(1ms);
    }
    EXPECT_EQ(log().size(), tentativasFeitas) << "one line per wrong password, none for refused tries";

    prompts.clear();
    login(QStringLiteral("2"), QStringLiteral("4321"));
    // Once the wait is over, the right password is accepted without any prompt.
    EXPECT_TRUE(ctx.LoginAceito);
    EXPECT_TRUE(prompts.shown().empty()) << prompts.lastText().toStdString();

    // Started over: three wrong ones are free again.
    for (int i = 0; i < 3; ++i)
        login(QStringLiteral("2"), errada);
    // The success reset the count, so three more failures cost nothing and the fourth starts again
    // at 1 s.
    EXPECT_EQ(tentativas.login.segundosParaNovaTentativa(), 0);
    login(QStringLiteral("2"), errada);
    EXPECT_EQ(tentativas.login.segundosParaNovaTentativa(), 1);

    const QStringList linhas = log();
    // The 10 failures from before plus the 4 made after the reset.
    ASSERT_EQ(linhas.size(), tentativasFeitas + 4);
    // The timestamp comes from the fixture's clock. The line names the window and the operator
    // code that was typed, never the password.
    EXPECT_EQ(linhas.first(), QStringLiteral("[05/03/2024 14:30:00] Senha incorreta | Janela: Login | Operador: 2"));
    for (const QString& linha : linhas) {
        EXPECT_FALSE(linha.contains(errada)) << linha.toStdString();
        EXPECT_FALSE(linha.contains(QStringLiteral("4321"))) << linha.toStdString();
    }
}

// The supervisor's count is its own: the login's failures do not hold it back, and the other way
// round. Its log line names the logged-in operator.
TEST_F(Tentativas, SupervisorContaAParteENomeiaOOperador)
{
    // The logged-in operator is 7 while 2 is typed into the login form, so the supervisor's log
    // line shows the operator of the session.
    ctx.OperadorCodigo = 7;
    for (int i = 0; i < 4; ++i)
        login(QStringLiteral("2"), QStringLiteral("errada"));
    ASSERT_GT(tentativas.login.segundosParaNovaTentativa(), 0);

    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(supervisor(QStringLiteral("0000")));
    EXPECT_EQ(tentativas.supervisor.segundosParaNovaTentativa(), 1);
    prompts.clear();
    // The wait refuses even the right password here, and the refusal is not counted.
    EXPECT_FALSE(supervisor(QStringLiteral("9999")));
    EXPECT_EQ(prompts.texts(), QStringList{TentativasSenha::textoAguarde(1)});

    relogio.avancar(1s);
    EXPECT_TRUE(supervisor(QStringLiteral("9999")));
    // The success clears only the supervisor's failures; the login's four stay.
    EXPECT_EQ(tentativas.supervisor.falhas(), 0);
    EXPECT_EQ(tentativas.login.falhas(), 4);

    const QStringList linhas = log();
    // Four login failures and four supervisor failures; the refused right password adds no line.
    ASSERT_EQ(linhas.size(), 8);
    EXPECT_TRUE(linhas.last().endsWith(QStringLiteral("Senha incorreta | Janela: Supervisor | Operador: 7")))
        << linhas.last().toStdString();
    for (const QString& linha : linhas)
        EXPECT_FALSE(linha.contains(QStringLiteral("0000"))) << linha.toStdString();
}

} // namespace
