// The access check against ADM and the cancellation password rules.
#include "auth/senhacancelamento.h"
#include "fixture.h"

namespace {

using valdoria::auth::AcaoCancelamento;
using valdoria::auth::CodigoSupervisor;
using valdoria::auth::EstadoSupervisor;
using valdoria::auth::MarcadorOperador;
using valdoria::auth::SenhaCancelamento;

// Code, password and marker passed to validarAcesso, the expected answer and the operator code
// expected in ctx afterwards.
struct CasoAcesso {
    const char* nome;
    QString codigo;
    QString senha;
    QString marcador;
    bool aceito;
    int operadorGravado;  // 0: the operator variables stay untouched
};

class ValidarAcesso : public AcessoFixture, public ::testing::WithParamInterface<CasoAcesso> {};

// ctx is preset to 77 and "ANTERIOR" so the test can tell whether a login rewrote the operator or
// left it untouched.
TEST_P(ValidarAcesso, ConfereADMEGravaOOperadorSoComOMarcador)
{
    const CasoAcesso& c = GetParam();
    ctx.OperadorCodigo = 77;
    ctx.OperadorNome = QStringLiteral("ANTERIOR");
    EXPECT_EQ(acesso.validarAcesso(c.codigo, c.senha, c.marcador), c.aceito);
    EXPECT_EQ(ctx.OperadorCodigo, c.operadorGravado ? c.operadorGravado : 77);
    // The name is checked only for operator 1 and for the untouched case. For 901 only the code is
    // compared.
    if (c.operadorGravado == 1) {
        EXPECT_EQ(ctx.OperadorNome, QStringLiteral("OPERADOR DEMO"));
    } else if (!c.operadorGravado) {
        EXPECT_EQ(ctx.OperadorNome, QStringLiteral("ANTERIOR"));
    }
}

// Blanks around the code are trimmed, but a blank inside it fails. Quotes in passwords are plain
// data: the injection text is refused and the stored a'b matches. CodigoSupervisor accepts the
// passwords of MESTRE_1 to MESTRE_5 but never writes ctx, even with the marker. Row 901 logged in
// through its own code counts as an operator, and the last lambda names each case.
INSTANTIATE_TEST_SUITE_P(
    Casos, ValidarAcesso,
    ::testing::Values(
        CasoAcesso{"operadorComMarcador", "1", "1234", MarcadorOperador, true, 1},
        CasoAcesso{"operadorSemMarcador", "1", "1234", {}, true, 0},
        CasoAcesso{"brancosEmVoltaDoCodigo", " 1 ", "1234", MarcadorOperador, true, 1},
        CasoAcesso{"senhaDeOutroOperador", "1", "4321", MarcadorOperador, false, 0},
        CasoAcesso{"codigoInexistente", "55", "1234", MarcadorOperador, false, 0},
        CasoAcesso{"codigoComBrancoNoMeio", "1 2", "1234", MarcadorOperador, false, 0},
        CasoAcesso{"injecaoNaSenha", "1", "x' or '1'='1", MarcadorOperador, false, 0},
        CasoAcesso{"aspaNaSenhaGuardada", "3", "a'b", {}, true, 0},
        CasoAcesso{"mestre1", CodigoSupervisor, "9999", MarcadorOperador, true, 0},
        CasoAcesso{"mestre2", CodigoSupervisor, "8888", {}, true, 0},
        CasoAcesso{"mestre3", CodigoSupervisor, "3333", {}, true, 0},
        CasoAcesso{"mestre4", CodigoSupervisor, "4444", {}, true, 0},
        CasoAcesso{"mestre5", CodigoSupervisor, "5555", {}, true, 0},
        CasoAcesso{"mestre6NuncaVale", CodigoSupervisor, "6666", {}, false, 0},
        CasoAcesso{"senhaDeOperadorNaoAutoriza", CodigoSupervisor, "1234", {}, false, 0},
        CasoAcesso{"supervisorNoLoginDeOperador", "901", "9999", MarcadorOperador, true, 901}),
    [](const auto& info) { return std::string(info.param.nome); });

// The caption shown on the panel, the typed password and the expected authorisation and action. No
// action is written as nullopt.
struct CasoCancelamento {
    const char* nome;
    QString legenda;
    QString senha;
    bool autorizado;
    std::optional<AcaoCancelamento> acao;
};

class PainelCancelamento : public AcessoFixture, public ::testing::WithParamInterface<CasoCancelamento> {};

// The panel gets its own system clock and a Supervisor attempt counter with an empty log path.
// After entrar the field cannot be left until a confirmation is authorised, so podeSairDoCampo
// follows the result.
TEST_P(PainelCancelamento, SoASenhaDoSupervisorLiberaOCampoEAAcao)
{
    const CasoCancelamento& c = GetParam();
    EstadoSupervisor estado;
    estado.SupervisorCancelou = true;
    valdoria::auth::RelogioSistema relogio;
    valdoria::auth::TentativasSenha tentativas(valdoria::auth::JanelaSenha::Supervisor, relogio, QString());
    SenhaCancelamento painel(acesso, estado, tentativas);
    painel.entrar();
    EXPECT_FALSE(painel.podeSairDoCampo());
    const auto r = painel.confirmar(c.legenda, c.senha);
    EXPECT_EQ(r.autorizado, c.autorizado);
    EXPECT_EQ(r.acao, c.acao);
    EXPECT_EQ(painel.podeSairDoCampo(), c.autorizado);
}

// A supervisor password with the item or coupon caption gives the matching action. A wrong
// password or an operator's password authorises nothing. An unknown caption with a good password
// is authorised but maps to no action.
INSTANTIATE_TEST_SUITE_P(
    Casos, PainelCancelamento,
    ::testing::Values(
        CasoCancelamento{"item", SenhaCancelamento::LegendaItem, "9999", true, AcaoCancelamento::CancelarItem},
        CasoCancelamento{"cupom", SenhaCancelamento::LegendaCupom, "5555", true, AcaoCancelamento::CancelarCupom},
        CasoCancelamento{"senhaErrada", SenhaCancelamento::LegendaCupom, "0000", false, std::nullopt},
        CasoCancelamento{"senhaDeOperador", SenhaCancelamento::LegendaItem, "1234", false, std::nullopt},
        CasoCancelamento{"legendaDesconhecida", QStringLiteral("Outra"), "9999", true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(AcessoFixture, FalhaDoBancoSobeComoExcecao)
{
    // With the connection closed, a failed query surfaces as ErroAcesso rather than as a refused
    // login.
    db.close();
    EXPECT_THROW(acesso.validarAcesso(QStringLiteral("1"), QStringLiteral("1234")), valdoria::auth::ErroAcesso);
}

} // namespace
