// Services of the main window that need no database: error texts and logs, server addresses,
// scale readings, single instance.
#include "app/excecoes.h"
#include "app/instancia.h"
#include "app/servicos.h"
#include "app/servidor.h"
#include "app/tfrmprincipal.h"
#include "app/traducao.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

namespace {

using namespace valdoria::app;
using valdoria::Decimal;
using valdoria::LeituraBalanca;
using valdoria::ScriptedPrompts;

// Reads a log back as its non-empty lines. A file that cannot be opened gives an empty list, so
// the size assertions below fail instead of indexing past the end.
QStringList linhasDe(const QString& caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // SkipEmptyParts drops blank lines, including the one after the final newline, so the counts
    // below are of written lines only.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One row of the exception table: nome becomes the test's name, mensagem is the raw text given to
// textoOperadorExcecao and texto is the operator's text expected back.
struct CasoExcecao {
    const char* nome;
    QString mensagem;
    QString texto;
};

class TextoExcecao : public ::testing::TestWithParam<CasoExcecao> {};

// Where a message holds more than one known phrase, the row shows which one wins. In
// chaveAntesDeEstrangeira "Key violation" beats the later FOREIGN KEY text, and in numero the
// value is taken from the first quoted part, "1,2,3".
TEST_P(TextoExcecao, PrimeiraFraseEncontradaDecide)
{
    EXPECT_EQ(textoOperadorExcecao(GetParam().mensagem), GetParam().texto);
}

// The hora row is in capitals and still matches. The outra row shows the text used for any message
// with no known phrase.
INSTANTIATE_TEST_SUITE_P(
    Tabela, TextoExcecao,
    ::testing::Values(
        CasoExcecao{"data", "'31/02/2024' is not a valid date", "Data inválida, proceda a correção."},
        CasoExcecao{"obrigatorio", "Field 'NOME' must have a value", "é obrigatório o preenchimento do campo NOME."},
        CasoExcecao{"chaveAntesDeEstrangeira", "Key violation. FOREIGN KEY constraint",
                    "Houve violação de Chave. Registro já incluido."},
        CasoExcecao{"hora", "'25:00' IS NOT A VALID TIME", "Hora inválida, proceda a correção."},
        CasoExcecao{"numero", "'1,2,3' is not a valid floating point value; 'x' is not a valid float",
                    "O valor 1,2,3 não é válido."},
        CasoExcecao{"campo", "Field value required: column NOME, table CLIENTE", "Campo NOME deve ser preenchido."},
        CasoExcecao{"duplicado", "attempt to store duplicate value (visible to active transactions) in unique index",
                    "Não é permitido valor duplicado. "},
        CasoExcecao{"estrangeira", "violation of FOREIGN KEY constraint \"FK_X\" on table \"Y\"",
                    "Operação não permitida, registro vinculado em outra tabela está faltando."},
        CasoExcecao{"primaria", "violation of PRIMARY or UNIQUE KEY constraint \"PK_CUPOM\" on table \"CUPOM\"",
                    "Registro Duplicado\r\n\"PK_CUPOM\" ON TABLE \"CUPOM\""},
        CasoExcecao{"aplicar", "Must apply updates before refreshing data", "é necessário aplicar as alterações antes de atualizar os dados."},
        CasoExcecao{"mascara", "Invalid input value. Use escape key to abandon changes",
                    "Valor digitado não é valido conforme a máscara."},
        CasoExcecao{"outra", "Access violation at address 0", "O sistema operacional gerou uma mensagem."}),
    [](const auto& info) { return std::string(info.param.nome); });

// Drives the handler with message, error type, object and active window, in that order, as the log
// lines below show.
TEST(TratadorExcecoes, MostraOTextoEGravaCincoLinhasEOSeparador)
{
    valdoria::testing::TestFolder pasta;
    ScriptedPrompts prompts;
    TratadorExcecoes tratador(prompts, pasta.file(QStringLiteral("valdoria-pdv.log")));
    tratador.tratar({QStringLiteral("Key violation"), QStringLiteral("EDatabaseError"), QStringLiteral("QLineEdit"),
                     QStringLiteral("Vendas")});
    ASSERT_EQ(prompts.shown().size(), 1u);
    // The operator sees the translated text, then two carriage returns and the original message in
    // parentheses.
    EXPECT_EQ(prompts.shown().front().text,
              QStringLiteral("Houve violação de Chave. Registro já incluido.\r\r(Key violation)"));
    EXPECT_EQ(prompts.shown().front().icon, valdoria::PromptIcon::Error);
    const QStringList linhas = linhasDe(tratador.arquivoLog());
    // Five labelled lines plus a separator of 70 dashes. The date line is checked only by its
    // label, since its value is the moment of writing.
    ASSERT_EQ(linhas.size(), 6);
    EXPECT_TRUE(linhas[0].startsWith(QStringLiteral("Data..........: ")));
    EXPECT_EQ(linhas[1], QStringLiteral("Mensagem......: Key violation"));
    EXPECT_EQ(linhas[2], QStringLiteral("Tipo Erro.....: EDatabaseError"));
    EXPECT_EQ(linhas[3], QStringLiteral("Objeto........: QLineEdit"));
    EXPECT_EQ(linhas[4], QStringLiteral("Janela Ativa..: Vendas"));
    EXPECT_EQ(linhas[5], QString(70, QLatin1Char('-')));
}

// Path of the helper program the process tests start. When the variable is unset the path is
// empty, the start fails and waitForFinished returns false.
QString filho() { return qEnvironmentVariable("VALDORIA_APP_FILHO"); }

// The helper throws from inside an event and must still exit with code 0. Its standard output
// carries the text shown to the operator, and the log gets the same six lines as above, with the
// C++ exception's type name.
TEST(TratadorExcecoes, ExcecaoDeUmEventoChegaAoTratadorEOProgramaSegue)
{
    valdoria::testing::TestFolder pasta;
    const QString log = pasta.file(QStringLiteral("valdoria-pdv.log"));
    QProcess p;
    p.start(filho(), {QStringLiteral("excecao"), log});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput())
                    .startsWith(QStringLiteral("Operação não permitida, registro vinculado em outra tabela está faltando.")));
    const QStringList linhas = linhasDe(log);
    ASSERT_EQ(linhas.size(), 6);
    EXPECT_EQ(linhas[2], QStringLiteral("Tipo Erro.....: std::runtime_error"));
    EXPECT_EQ(linhas[4], QStringLiteral("Janela Ativa..: Janela Teste"));
}

// The key is derived from the folder, so both processes given the same key compete for one
// instance.
TEST(InstanciaUnica, SegundaPartidaChamaAPrimeiraEEncerra)
{
    valdoria::testing::TestFolder pasta;
    const QString chave = InstanciaUnica::chavePara(pasta.path());
    QProcess primeira;
    primeira.start(filho(), {QStringLiteral("instancia"), chave});
    // Waits for the first process to announce itself before starting the second; otherwise both
    // could start as first and neither would see the other.
    ASSERT_TRUE(primeira.waitForReadyRead(30000));
    ASSERT_EQ(primeira.readLine().trimmed(), QByteArray("primeira"));

    QProcess segunda;
    segunda.start(filho(), {QStringLiteral("instancia"), chave});
    // The second process prints "segunda" and ends on its own. The first prints "chamada" when
    // reached and then exits with 0.
    ASSERT_TRUE(segunda.waitForFinished(30000));
    EXPECT_EQ(segunda.readAllStandardOutput().trimmed(), QByteArray("segunda"));

    ASSERT_TRUE(primeira.waitForFinished(30000));
    EXPECT_EQ(primeira.exitCode(), 0);
    EXPECT_EQ(primeira.readAllStandardOutput().trimmed(), QByteArray("chamada"));
}

// Two folders must not share an instance, so their keys differ.
TEST(InstanciaUnica, PastasDiferentesSaoCheckoutsDiferentes)
{
    EXPECT_NE(InstanciaUnica::chavePara(QStringLiteral("/tmp/pdv1")), InstanciaUnica::chavePara(QStringLiteral("/tmp/pdv2")));
}

// One host setting read three ways: hostZeos and porta from enderecoServidor, sonda from
// hostSonda, and hostTeste with portaTeste from alvoTestePorta.
struct CasoHost {
    const char* nome;
    QString host;
    QString hostZeos;
    std::optional<int> porta;
    QString sonda;
    QString hostTeste;
    int portaTeste;
};

class LeituraHost : public ::testing::TestWithParam<CasoHost> {};

TEST_P(LeituraHost, SeparaHostEPorta)
{
    const CasoHost& c = GetParam();
    const EnderecoServidor e = enderecoServidor(c.host);
    EXPECT_EQ(e.host, c.hostZeos);
    EXPECT_EQ(e.porta, c.porta);
    EXPECT_EQ(hostSonda(c.host), c.sonda);
    const AlvoTeste alvo = alvoTestePorta(c.host);
    EXPECT_EQ(alvo.host, c.hostTeste);
    EXPECT_EQ(alvo.porta, c.portaTeste);
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, LeituraHost,
    ::testing::Values(CasoHost{"nomeEPorta", "servidor/3051", "servidor", 3051, "servidor", "servidor", 3051},
                      CasoHost{"nomeSo", "servidor", "servidor", 3050, "servidor", "servidor", 3050},
                      CasoHost{"portaNaoNumerica", "servidor/abc", "servidor", std::nullopt, "servidor", "servidor", 0},
                      CasoHost{"doisPontosEBarra", "10.0.0.5:3052/x", "10.0.0.5:3052", std::nullopt, "10.0.0.5:3052",
                               "10.0.0.5", 3052},
                      CasoHost{"vazio", "", "", 3050, "", "", 3050}),
    [](const auto& info) { return std::string(info.param.nome); });

// Listens on a free loopback port, so the first connection succeeds. After close the same port
// refuses, and conectarTcp, given a 2000 ms limit, must return false.
TEST(ConexaoTcp, ConectaSoQuandoAlguemEscuta)
{
    QTcpServer servidor;
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
    EXPECT_TRUE(conectarTcp(QStringLiteral("127.0.0.1"), servidor.serverPort(), 2000));
    const int porta = servidor.serverPort();
    servidor.close();
    EXPECT_FALSE(conectarTcp(QStringLiteral("127.0.0.1"), porta, 2000));
}

// peso is the scale's reading, where zero and negative values are status codes, and resposta is
// the raw bytes it sent back. The rest are the expected result fields.
struct CasoBalanca {
    const char* nome;
    Decimal peso;
    QByteArray resposta;
    Decimal balancaPeso;
    QString status;
    QString mensagem;
};

class LeituraBalancaApp : public ::testing::TestWithParam<CasoBalanca> {};

TEST_P(LeituraBalancaApp, PesoOuEstadoNaLinhaDeMensagem)
{
    const CasoBalanca& c = GetParam();
    const RetornoBalanca r = interpretarLeituraBalanca({c.peso, c.resposta});
    EXPECT_EQ(r.BalancaPeso, c.balancaPeso);
    EXPECT_EQ(r.BalancaStatus, c.status);
    EXPECT_EQ(r.mensagem, c.mensagem);
    // Colour follows the reading alone: blue for any positive weight, red for zero and every code.
    EXPECT_EQ(r.cor, c.peso > Decimal() ? QColor(0, 105, 210) : QColor(Qt::red));
}

// In estavel, 1234.5678 is rounded to three places, 1234.568, and shown with a dot for thousands
// and a comma for decimals. Codes 0, -1, -2 and -10 map to fixed texts. Any other code shows the
// reply: in the last row "A" stays as it is while the other four bytes appear as #2, #39, #233 and
// #3, each followed by a space.
INSTANTIATE_TEST_SUITE_P(
    Tabela, LeituraBalancaApp,
    ::testing::Values(
        CasoBalanca{"estavel", *Decimal::parse(QStringLiteral("1234.5678")), "\x02" "x" "\x03",
                    *Decimal::parse(QStringLiteral("1234.568")), "Peso Estável", "Peso: 1.234,568"},
        CasoBalanca{"vazio", Decimal::fromInt(0), "", Decimal(), "Coloque o produto sobre a Balança!",
                    "Retorno Balança: Coloque o produto sobre a Balança!"},
        CasoBalanca{"instavel", Decimal::fromInt(-1), "", Decimal(), "Peso Instavel!", "Retorno Balança: Peso Instavel!"},
        CasoBalanca{"negativo", Decimal::fromInt(-2), "", Decimal(), "Peso Negativo!", "Retorno Balança: Peso Negativo!"},
        CasoBalanca{"sobrepeso", Decimal::fromInt(-10), "", Decimal(), "Sobrepeso!", "Retorno Balança: Sobrepeso!"},
        CasoBalanca{"outroCodigoMostraAResposta", Decimal::fromInt(-9), QByteArray("\x02" "A'\xe9" "\x03", 5), Decimal(),
                    "#2 A #39 #233 #3 ", "Retorno Balança: #2 A #39 #233 #3 "}),
    [](const auto& info) { return std::string(info.param.nome); });

// Two calls append two lines to ErroPos/LogExcecoes.log under the given folder. Each line is the
// time in brackets, then the method and the message separated by " | ".
TEST(RegistrarLogExcecao, AcrescentaUmaLinhaNaPastaErroPos)
{
    valdoria::testing::TestFolder pasta;
    ScriptedPrompts prompts;
    ASSERT_TRUE(RegistrarLogExcecao(pasta.path(), QStringLiteral("EnviarEmailNFCe"), QStringLiteral("sem rede"), prompts));
    ASSERT_TRUE(RegistrarLogExcecao(pasta.path(), QStringLiteral("Outro"), QStringLiteral("x"), prompts));
    const QStringList linhas = linhasDe(pasta.file(QStringLiteral("ErroPos/LogExcecoes.log")));
    ASSERT_EQ(linhas.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\] Método: EnviarEmailNFCe \| Mensagem: sem rede$)"))
                    .match(linhas[0]).hasMatch())
        << linhas[0].toStdString();
    // Success shows nothing to the operator.
    EXPECT_TRUE(prompts.shown().empty());
}

TEST(RegistrarLogExcecao, FalhaAvisaOOperador)
{
    valdoria::testing::TestFolder pasta;
    // An ordinary file named ErroPos takes the folder's place, so the log cannot be written there.
    QFile bloqueio(pasta.file(QStringLiteral("ErroPos")));
    ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly));  // a file where the folder should be
    bloqueio.close();
    ScriptedPrompts prompts;
    // The call returns false and tells the operator, with the error's text after the fixed
    // opening.
    EXPECT_FALSE(RegistrarLogExcecao(pasta.path(), QStringLiteral("M"), QStringLiteral("x"), prompts));
    EXPECT_TRUE(prompts.lastText().startsWith(QStringLiteral("Erro ao registrar log de exceção: ")));
}

// The consultation address depends on the state and the environment (0 and 1 here). A state with
// no address gives an empty string.
TEST(URLConsultaNFCe, EnderecoPublicadoPorEstadoEAmbiente)
{
    EXPECT_TRUE(Tfrmprincipal::URLConsultaNFCe(QStringLiteral("SP"), 0).startsWith(QStringLiteral("http")));
    EXPECT_NE(Tfrmprincipal::URLConsultaNFCe(QStringLiteral("SP"), 0), Tfrmprincipal::URLConsultaNFCe(QStringLiteral("SP"), 1));
    EXPECT_EQ(Tfrmprincipal::URLConsultaNFCe(QStringLiteral("XX"), 0), QString());
}

} // namespace

// The standard buttons of Qt's dialogs (the NFC-e justification, the file dialogs) speak Portuguese
// once the program installed Qt's translations at start.
TEST(TraducoesQt, BotoesPadraoEmPortugues)
{
    // instalarTraducoesQt returns false when Qt's translation files cannot be loaded; the streamed
    // text names the system package that provides them.
    ASSERT_TRUE(valdoria::app::instalarTraducoesQt(*qApp)) << "qt6-translations-l10n";
    QDialogButtonBox botoes(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(botoes.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
}
