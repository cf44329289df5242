/*
 * Checks NumeracaoFiscal against ini files: reading pads the fiscal number, incrementing writes
 * the next one back, section and key names are found whatever their case, and the fiscal and
 * non-fiscal counters move independently. The last test starts a helper process, named by an
 * environment variable, that keeps incrementing one file. It kills that process at a random moment
 * and rereads the file each round, showing that an interrupted write never leaves an unreadable
 * value, a lost key or a number lower than before.
 */
#include "fiscal/numeracao.h"
#include "platform/inifile.h"
#include "support/testdb.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

using namespace valdoria;
using namespace valdoria::fiscal;
using valdoria::testing::TestFolder;

namespace {

void escrever(const QString& arquivo, const QByteArray& conteudo)
{
    QFile f(arquivo);
    // A failed open ends only this helper, not the calling test; the file closes when f goes out
    // of scope.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

struct CasoNumero {
    QByteArray ini;
    QString lido;             // lerNumeroFiscal before
    QString depois;           // ini value after one increment
};

class Numeracao : public ::testing::TestWithParam<CasoNumero> {};

TEST_P(Numeracao, LeEIncrementa)
{
    TestFolder dir;
    const QString arquivo = dir.file("ValdoriaPDV.ini");
    escrever(arquivo, GetParam().ini);
    const NumeracaoFiscal n(arquivo);
    EXPECT_EQ(n.lerNumeroFiscal(), GetParam().lido);
    ASSERT_TRUE(n.incrementarNumeroFiscal());
    EXPECT_EQ(IniFile(arquivo).readString("Geral", "NumeroFiscal"), GetParam().depois);
}

// Reads pad to nine characters, e.g. 57 as 000000057, and a missing key reads as 1. A ten-digit
// value comes back whole, neither cut nor padded.
INSTANTIATE_TEST_SUITE_P(Casos, Numeracao, ::testing::Values(
    CasoNumero{"[Geral]\r\nNumeroFiscal=57\r\n", "000000057", "58"},
    CasoNumero{"[Banco]\r\nCaminho=x\r\n", "000000001", "2"},
    // A value that is not a number restarts the count.
    CasoNumero{"[Geral]\r\nNumeroFiscal=abc\r\n", "000000abc", "1"},
    CasoNumero{"[Geral]\r\nNumeroFiscal=1234567890\r\n", "1234567890", "1234567891"}));

TEST(Numeracao, SerieENumeroNaoFiscalIndependentes)
{
    TestFolder dir;
    const QString arquivo = dir.file("ValdoriaPDV.ini");
    // A lower-case section and key still match Geral and NumeroFiscal, and a missing Serie reads
    // as 1.
    escrever(arquivo, "[geral]\r\nnumerofiscal=10\r\nNumeroNaoFiscal=4\r\n");
    const NumeracaoFiscal n(arquivo);
    EXPECT_EQ(n.lerSerie(), "1");
    ASSERT_TRUE(n.incrementarNumeroNaoFiscal());
    EXPECT_EQ(n.lerNumeroNaoFiscal(), "000000005");
    EXPECT_EQ(n.lerNumeroFiscal(), "000000010");
}

// A process killed at any moment of an increment leaves a file that parses and a number that never
// goes back, not even below what the process had reported as saved.
TEST(Numeracao, IncrementoSobreviveAoProcessoMorto)
{
    const QString filho = qEnvironmentVariable("VALDORIA_NUMERO_FILHO");
    ASSERT_FALSE(filho.isEmpty());
    TestFolder dir;
    const QString arquivo = dir.file("ValdoriaPDV.ini");
    escrever(arquivo, "[Banco]\r\nCaminho=C:\\dados\\DATPDV.FDB\r\n\r\n[Geral]\r\nSerie=1\r\nNumeroFiscal=1\r\n");

    qint64 anterior = 1;
    auto* sorteio = QRandomGenerator::global();
    for (int rodada = 0; rodada < 30; ++rodada) {
        QProcess processo;
        processo.start(filho, {arquivo});
        ASSERT_TRUE(processo.waitForStarted());
        qint64 confirmado = anterior;
        // Each round waits for 1 to 30 printed numbers, or until 30 seconds pass without output,
        // and keeps the last one as the number known to be saved.
        const int alvo = 1 + int(sorteio->bounded(30));
        for (int lidos = 0; lidos < alvo && processo.waitForReadyRead(30000);)
            while (processo.canReadLine()) {
                confirmado = processo.readLine().trimmed().toLongLong();
                ++lidos;
            }
        // Land the kill anywhere inside the next writes.
        QThread::usleep(sorteio->bounded(3000));
        processo.kill();
        processo.waitForFinished();
        ASSERT_NE(processo.exitStatus(), QProcess::NormalExit) << processo.readAllStandardError().constData();

        const IniFile ini(arquivo);
        bool ok = false;
        const qint64 agora = ini.readString("Geral", "NumeroFiscal").toLongLong(&ok);
        ASSERT_TRUE(ok) << "rodada " << rodada;
        // The file may be ahead of the last printed number, since the kill can land after a write
        // but before its line, but it must never be behind it or behind the previous round.
        EXPECT_GE(agora, confirmado) << "rodada " << rodada;
        EXPECT_GE(agora, anterior) << "rodada " << rodada;
        EXPECT_EQ(ini.readString("Banco", "Caminho"), "C:\\dados\\DATPDV.FDB");
        EXPECT_EQ(ini.readString("Geral", "Serie"), "1");
        anterior = agora;
    }
    // Shows that at least one increment survived across the rounds.
    EXPECT_GT(anterior, 1);
}

} // namespace
