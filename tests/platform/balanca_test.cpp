// The scale layer against a simulated scale on the other end of a socat serial pair.
#include "platform/balanca.h"
#include "support/testdb.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using valdoria::Balanca;
using valdoria::ConfiguracaoBalanca;
using valdoria::Decimal;
using valdoria::LeituraBalanca;

// A pair of pseudo terminals joined by socat: the scale layer opens one end, the simulated scale
// the other.
class ParSerial {
public:
    // Both link paths lie inside the test folder, so the pair's names go away with it.
    explicit ParSerial(const valdoria::testing::TestFolder& pasta)
        : programa_(pasta.file(QStringLiteral("pdv"))), balanca_(pasta.file(QStringLiteral("balanca")))
    {
        // socat creates two linked pseudo terminals and exposes each one through a symbolic link
        // at the given path. "raw,echo=0" makes bytes pass through unchanged, so the protocol's
        // control bytes arrive as sent.
        socat_.start(QStringLiteral("socat"),
                     {QStringLiteral("pty,raw,echo=0,link=") + programa_,
                      QStringLiteral("pty,raw,echo=0,link=") + balanca_});
        // The links show up some time after the process starts, so qWaitFor runs the event loop
        // for up to 10 s until both exist. pronto_ is true only if the start and both links
        // succeeded.
        pronto_ = socat_.waitForStarted()
                  && QTest::qWaitFor([&] { return QFile::exists(programa_) && QFile::exists(balanca_); }, 10000);
    }
    ~ParSerial()
    {
        // Stopping socat removes both pseudo terminals. Waiting ensures it is gone before the test
        // folder holding the links is deleted.
        socat_.terminate();
        socat_.waitForFinished();
    }
    bool pronto() const { return pronto_; }
    const QString& ladoPrograma() const { return programa_; }
    const QString& ladoBalanca() const { return balanca_; }

private:
    QProcess socat_;
    QString programa_;
    QString balanca_;
    bool pronto_ = false;
};

// Answers each ENQ with `resposta` (nothing when empty), like a Toledo-protocol scale.
class BalancaSimulada {
public:
    BalancaSimulada(const QString& porta, QByteArray resposta)
    {
        // O_NOCTTY stops the pseudo terminal from becoming the test process's controlling
        // terminal. On failure fd_ stays -1, no thread starts and aberta() reports false.
        fd_ = ::open(QFile::encodeName(porta).constData(), O_RDWR | O_NOCTTY);
        if (fd_ < 0)
            return;
        // Bytes are read one at a time and only 0x05 triggers the reply; every other byte is
        // consumed and dropped. The 20 ms poll timeout makes the loop check parar_ at least that
        // often, so the destructor's join returns quickly.
        thread_ = std::thread([this, resposta = std::move(resposta)] {
            while (!parar_) {
                pollfd p{fd_, POLLIN, 0};
                char c = 0;
                if (::poll(&p, 1, 20) == 1 && ::read(fd_, &c, 1) == 1 && c == 0x05 && !resposta.isEmpty())
                    (void)!::write(fd_, resposta.constData(), size_t(resposta.size()));
            }
        });
    }
    ~BalancaSimulada()
    {
        // The flag is set and the thread joined before the descriptor is closed, so the thread
        // never touches a closed descriptor.
        parar_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool aberta() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::atomic_bool parar_{false};
    std::thread thread_;
};

struct CasoBalanca {
    const char* nome;
    QByteArray resposta;
    Decimal esperado;
};

class LeituraDaBalanca : public ::testing::TestWithParam<CasoBalanca> {};

// The same response bytes drive both the simulated scale and the expectations. peso holds either
// the weight read or one of LeituraBalanca's state codes, and resposta must echo the raw bytes the
// scale sent.
TEST_P(LeituraDaBalanca, ConverteARespostaEmPesoOuEstado)
{
    valdoria::testing::TestFolder pasta;
    ParSerial par(pasta);
    ASSERT_TRUE(par.pronto());
    BalancaSimulada simulada(par.ladoBalanca(), GetParam().resposta);
    ASSERT_TRUE(simulada.aberta());

    ConfiguracaoBalanca config;
    config.Modelo = 2;
    config.Porta = par.ladoPrograma();
    config.BaudRate = 9600;
    Balanca balanca;
    ASSERT_EQ(balanca.ativar(config), QString());
    // With no reply expected, only a 300 ms wait is given so the timeout case stays fast. A real
    // reply gets up to 5000 ms.
    const LeituraBalanca leitura = balanca.lerPeso(GetParam().resposta.isEmpty() ? 300 : 5000);
    EXPECT_EQ(leitura.peso, GetParam().esperado) << leitura.peso.toString(3).toStdString();
    EXPECT_EQ(leitura.resposta, GetParam().resposta);
}

// Each case's nome becomes the test name. The last case sends nothing and expects the timeout
// code.
INSTANTIATE_TEST_SUITE_P(
    Toledo, LeituraDaBalanca,
    ::testing::Values(
        CasoBalanca{"gramas", QByteArray("\x02" "01234" "\x03"), *Decimal::parse(QStringLiteral("1.234"))},
        CasoBalanca{"pontoDecimal", QByteArray("\x02" "02.500" "\x03"), *Decimal::parse(QStringLiteral("2.5"))},
        CasoBalanca{"pratoVazio", QByteArray("\x02" "00000" "\x03"), Decimal::fromInt(LeituraBalanca::SemProduto)},
        CasoBalanca{"instavel", QByteArray("\x02" "IIIII" "\x03"), Decimal::fromInt(LeituraBalanca::Instavel)},
        CasoBalanca{"negativo", QByteArray("\x02" "NNNNN" "\x03"), Decimal::fromInt(LeituraBalanca::Negativo)},
        CasoBalanca{"sobrepeso", QByteArray("\x02" "SSSSS" "\x03"), Decimal::fromInt(LeituraBalanca::Sobrepeso)},
        CasoBalanca{"semResposta", QByteArray(), Decimal::fromInt(LeituraBalanca::TempoEsgotado)}),
    [](const auto& info) { return std::string(info.param.nome); });

// No socat pair is needed: opening a port that does not exist must return a non-empty error and
// leave the scale inactive.
TEST(Balanca, PortaInexistenteDevolveOErro)
{
    ConfiguracaoBalanca config;
    config.Modelo = 2;
    config.Porta = QStringLiteral("/dev/nao-existe-balanca");
    Balanca balanca;
    EXPECT_FALSE(balanca.ativar(config).isEmpty());
    EXPECT_FALSE(balanca.ativa());
}

} // namespace
