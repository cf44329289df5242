// The exchanges with the TEF program, answered by the stand-in running as a separate process.
#include "data/database.h"
#include "payments/programatef.h"
#include "platform/inifile.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace valdoria::payments;
using valdoria::Decimal;
using valdoria::IniFile;
namespace data = valdoria::data;
namespace vt = valdoria::testing;

// Generous limit for the other process to answer; the exchanges themselves have no time-out.
constexpr int LimiteMs = 60000;

class TEF : public ::testing::Test {
protected:
    void SetUp() override
    {
        IniFile ini(pasta.file(QStringLiteral("ValdoriaPDV.ini")));
        ini.writeString(QStringLiteral("Banco"), QStringLiteral("local"),
                        vt::freshDatabase(vt::Template::LocalDemo, pasta, QStringLiteral("DATPDV.FDB")));
        ASSERT_TRUE(ini.save());
        data::ConnectionSettings local;
        local.database = ini.readString(QStringLiteral("Banco"), QStringLiteral("local"));
        ASSERT_EQ(db.open(local), QString());
    }
    void TearDown() override
    {
        if (simulador.state() != QProcess::NotRunning) {
            simulador.kill();
            simulador.waitForFinished();
        }
    }
    // The stand-in as the checkout finds it: "TEF.exe" in the program folder with its settings.
    void instalar(const QString& resposta, const QString& cpf = {})
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(VALDORIA_TEF_SIMULADO), pasta.file(ArquivosTEF::Programa)));
        IniFile ini(pasta.file(QStringLiteral("TEFSimulado.ini")));
        ini.writeString(QStringLiteral("Simulador"), QStringLiteral("Resposta"), resposta);
        ini.writeString(QStringLiteral("Simulador"), QStringLiteral("CPF"), cpf);
        ini.writeInteger(QStringLiteral("Simulador"), QStringLiteral("Ocioso"), 20);
        ASSERT_TRUE(ini.save());
    }
    void iniciar(const QString& resposta)
    {
        simulador.start(QStringLiteral(VALDORIA_TEF_SIMULADO),
                        QStringList{QStringLiteral("--pasta"), pasta.path(), QStringLiteral("--resposta"), resposta,
                         QStringLiteral("--ocioso"), QStringLiteral("60")});
        ASSERT_TRUE(simulador.waitForStarted());
    }
    bool esperarSumir(const QString& arquivo)
    {
        return QTest::qWaitFor([&] { return !QFile::exists(pasta.file(arquivo)); }, LimiteMs);
    }

    vt::TestFolder pasta;
    data::Database db{QStringLiteral("tef_teste")};
    QProcess simulador;
};

TEST_F(TEF, CpfPedidoAoPinPadVoltaPeloProgramaIniciado)
{
    instalar(QStringLiteral("APROVAR"), QStringLiteral("52998224725"));
    EsperaCpf espera(SolicitacaoCpf(ProgramaTEF(pasta.path())));
    QSignalSpy recebido(&espera, &EsperaCpf::cpfRecebido);
    ASSERT_TRUE(espera.iniciar());
    const IniFile pedido(pasta.file(ArquivosTEF::SolicitacaoCpf));
    EXPECT_EQ(pedido.readString(QStringLiteral("Solicitacao"), QStringLiteral("CPF")), QStringLiteral("Cpf do cliente"));
    ASSERT_TRUE(recebido.wait(LimiteMs));
    EXPECT_EQ(recebido.first().first().toString(), QStringLiteral("52998224725"));
    EXPECT_FALSE(espera.aguardando());
    EXPECT_FALSE(QFile::exists(pasta.file(ArquivosTEF::RetornoCpf))) << "the answer is deleted once read";
}

TEST_F(TEF, RetornoSemCpfMantemOTextoAtual)
{
    IniFile retorno(pasta.file(ArquivosTEF::RetornoCpf));
    retorno.writeString(QStringLiteral("RetornoCpf"), QStringLiteral("Outro"), QStringLiteral("x"));
    ASSERT_TRUE(retorno.save());
    SolicitacaoCpf s{ProgramaTEF(pasta.path())};
    EXPECT_EQ(s.lerRetorno(QStringLiteral("123")), QStringLiteral("123"));
    EXPECT_EQ(s.lerRetorno(QStringLiteral("123")), std::nullopt);
}

struct CasoCobranca {
    const char* nome;
    const char* resposta;
    QString status;
};

class Cobranca : public TEF, public ::testing::WithParamInterface<CasoCobranca> {};

TEST_P(Cobranca, RespostaDoSimulador)
{
    const CasoCobranca& c = GetParam();
    TabelaCupomTef tabela(db);
    ASSERT_TRUE(tabela.registrar(QStringLiteral("PDV001-000123-1"), *Decimal::parse(QStringLiteral("45.90")),
                                 QStringLiteral("CARTÃO DE DÉBITO"), QDateTime::currentDateTime()));
    // A CPF request lets the test see when the stand-in has finished one whole pass.
    SolicitacaoCpf cpf{ProgramaTEF(pasta.path())};
    iniciar(QString::fromLatin1(c.resposta));
    ASSERT_TRUE(cpf.solicitar());
    ASSERT_TRUE(esperarSumir(ArquivosTEF::SolicitacaoCpf));
    ASSERT_TRUE(cpf.solicitar());
    ASSERT_TRUE(esperarSumir(ArquivosTEF::SolicitacaoCpf));

    const auto linha = tabela.porDescricao(QStringLiteral("PDV001-000123-1"));
    ASSERT_TRUE(linha);
    EXPECT_EQ(linha->status, c.status);
    EXPECT_EQ(linha->valor, *Decimal::parse(QStringLiteral("45.90")));
    if (c.status == StatusTEF::Aprovada) {
        EXPECT_FALSE(linha->nsu.isEmpty());
        EXPECT_FALSE(linha->codAutorizacao.isEmpty());
        EXPECT_EQ(linha->bandeira, QStringLiteral("MASTERCARD"));
        EXPECT_TRUE(linha->comprovanteCliente.contains(QStringLiteral("45,90")));
        EXPECT_TRUE(linha->comprovanteEstabelecimento.contains(linha->nsu));
    }
    if (c.status == StatusTEF::Erro) {
        EXPECT_FALSE(linha->motivoErro.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Respostas, Cobranca,
                         ::testing::Values(CasoCobranca{"Aprova", "APROVAR", StatusTEF::Aprovada},
                                           CasoCobranca{"Recusa", "RECUSAR", StatusTEF::Erro},
                                           CasoCobranca{"NaoResponde", "SEM_RESPOSTA", StatusTEF::Aguardando}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(TEF, CobrancaCanceladaPeloOperadorNaoEAprovadaDepois)
{
    TabelaCupomTef tabela(db);
    ASSERT_TRUE(tabela.registrar(QStringLiteral("PDV001-000124-1"), Decimal::fromInt(10), QStringLiteral("CARTÃO DE CRÉDITO"),
                                 QDateTime::currentDateTime()));
    ASSERT_TRUE(tabela.cancelar(QStringLiteral("PDV001-000124-1")));
    SolicitacaoCpf cpf{ProgramaTEF(pasta.path())};
    ASSERT_TRUE(cpf.solicitar());
    iniciar(QStringLiteral("APROVAR"));
    ASSERT_TRUE(esperarSumir(ArquivosTEF::SolicitacaoCpf));
    ASSERT_TRUE(cpf.solicitar());
    ASSERT_TRUE(esperarSumir(ArquivosTEF::SolicitacaoCpf));
    EXPECT_EQ(tabela.porDescricao(QStringLiteral("PDV001-000124-1"))->status, StatusTEF::Cancelado);
}

TEST_F(TEF, EstornoRespondidoComComprovantes)
{
    EstornoTEF estorno{ProgramaTEF(pasta.path())};
    ASSERT_TRUE(estorno.solicitar({QStringLiteral("998877"), QStringLiteral("123456"), QStringLiteral("45,90"),
                                   QStringLiteral("01/02/2025 10:00:00"), QStringLiteral("SIMULADOR"), QStringLiteral("REF1")}));
    iniciar(QStringLiteral("APROVAR"));
    std::optional<RetornoEstorno> retorno;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (retorno = estorno.lerRetorno()).has_value(); }, LimiteMs));
    EXPECT_TRUE(retorno->sucesso);
    EXPECT_EQ(retorno->nsuCancelada, QStringLiteral("998877"));
    EXPECT_TRUE(retorno->comprovanteCliente.contains(QStringLiteral("998877")));
    EXPECT_FALSE(QFile::exists(pasta.file(ArquivosTEF::RetornoCancelamento)));
}

} // namespace
