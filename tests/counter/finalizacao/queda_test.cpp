// The checkout killed (SIGKILL) right after each step of "Confirmar", then started again: the
// sale ends recorded exactly once with its items and payment, the open coupon is gone, no number
// is used twice, and a fiscal sale has one NFC-e, authorised at the authority and stored here.
#include "../../fiscal/nfce/apoio.h"
#include "../../fiscal/nfce/autoridade.h"

#include "data/database.h"
#include "platform/inifile.h"
#include "support/testdb.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

namespace valdoria::counter {
namespace {

using namespace fiscal::nfce;

using teste::Autoridade;

struct Queda {
    const char* passo;
    bool fiscal;
    bool cartao = false;   // paid by card through the TEF stand-in, which approves while the checkout is down
};

// The stand-in's ledger: the charges the customer paid.
int aprovacoesNoRazao(const testing::TestFolder& pasta)
{
    QFile f(pasta.file(QStringLiteral("tef-ledger.jsonl")));
    int n = 0;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& linha : f.readAll().split('\n'))
            n += QJsonDocument::fromJson(linha).object().value(QStringLiteral("evento")).toString() == QLatin1String("APROVADA");
    return n;
}

class QuedaNaFinalizacao : public ::testing::TestWithParam<Queda> {};

TEST_P(QuedaNaFinalizacao, RetomadaGravaAVendaUmaVez)
{
    testing::TestFolder pasta;
    const QString banco = testing::freshDatabase(testing::Template::LocalDemo, pasta);
    const QString arquivoIni = pasta.file(QStringLiteral("ValdoriaPDV.ini"));
    {
        IniFile ini(arquivoIni);
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroNaoFiscal"), QStringLiteral("41"));
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"), QStringLiteral("1"));
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("Serie"), QStringLiteral("1"));
        ini.save();
    }
    const bool cartao = GetParam().cartao;
    if (cartao) {
        IniFile ini(arquivoIni);
        ini.writeString(QStringLiteral("Banco"), QStringLiteral("local"), banco);
        ini.save();
        QProcess instalar;
        instalar.start(QStringLiteral("bash"), {testing::sourceDir() + QStringLiteral("/tools/tef/instalar.sh"), pasta.path()});
        ASSERT_TRUE(instalar.waitForFinished() && instalar.exitCode() == 0);
        QFile controle(pasta.file(QStringLiteral("tef-controle.json")));
        ASSERT_TRUE(controle.open(QIODevice::WriteOnly));
        controle.write(R"({"padrao": {"acao": "aprovar", "atraso": 1}})");
    }
    std::unique_ptr<Autoridade> sefaz;
    QStringList base{QStringLiteral("--banco"), banco, QStringLiteral("--ini"), arquivoIni, QStringLiteral("--pasta"), pasta.path()};
    if (cartao)
        base << QStringLiteral("--cartao");
    if (GetParam().fiscal) {
        sefaz = std::make_unique<Autoridade>(pasta.path());
        ASSERT_GT(sefaz->porta(), 0);
        const auto& c = teste::certificados();
        base << QStringLiteral("--fiscal") << QStringLiteral("--porta") << QString::number(sefaz->porta())
             << QStringLiteral("--ca") << c.caPem << QStringLiteral("--pfx") << c.pfx << QStringLiteral("--senha") << c.senha;
    }
    auto caixa = [&](const QStringList& extras) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(VALDORIA_CAIXA), base + extras);
        p.waitForFinished(120000);
        return std::pair(p.exitStatus(), p.exitCode());
    };

    if (QLatin1String(GetParam().passo) == QLatin1String("TRANSMISSAO")) {
        // Killed while the authority, which has already authorised the document, holds its answer.
        sefaz->programar(QStringLiteral("perder:8000 servico=autorizacao\n"));
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(VALDORIA_CAIXA), base + QStringList{QStringLiteral("--novo")});
        for (int i = 0; i < 600 && sefaz->notasAutorizadas() == 0; ++i)
            QThread::msleep(50);
        ASSERT_EQ(sefaz->notasAutorizadas(), 1);
        p.kill();
        p.waitForFinished(10000);
        sefaz->programar(QString());
    } else {
        const auto queda = caixa({QStringLiteral("--novo"), QStringLiteral("--parar"), QString::fromLatin1(GetParam().passo)});
        EXPECT_EQ(queda.first, QProcess::CrashExit);
        // The TEF program goes on while the checkout is down: the charge is approved meanwhile.
        if (cartao)
            for (int i = 0; i < 600 && aprovacoesNoRazao(pasta) == 0; ++i)
                QThread::msleep(50);
    }
    const auto retomada = caixa({});
    EXPECT_EQ(retomada.first, QProcess::NormalExit);
    EXPECT_EQ(retomada.second, 0);
    const auto seguinte = caixa({QStringLiteral("--novo")});   // the next sale of the day
    EXPECT_EQ(seguinte.second, 0);

    data::Database db(QStringLiteral("queda"));
    data::ConnectionSettings c;
    c.database = banco;
    ASSERT_TRUE(db.open(c).isEmpty());
    auto valor = [&](const QString& sql) {
        QSqlQuery q(db.handle());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    };
    EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("select count(distinct numero) from cupom")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom_item")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom_forma")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom_consumidor")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom c where not exists (select 1 from cupom_item i "
                                   "where i.cod_cupom = c.codigo)")).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom_temp")).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom_item_temp")).toInt(), 0);
    if (cartao) {
        // Charged once per sale, every approval linked to its sale, nothing left pending.
        EXPECT_EQ(aprovacoesNoRazao(pasta), 2);
        EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom_tef where status = 'APROVADA'")).toInt(), 2);
        EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom_tef t join cupom c on c.numero = t.numero_cupom "
                                       "and c.serie_cupom = t.serie_cupom")).toInt(), 2);
        EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom_forma where forma starting with 'CART'")).toInt(), 2);
        EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom_pagamento_temp")).toInt(), 0);
        EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom_tef where status = 'AGUARDANDO'")).toInt(), 0);
    }
    if (GetParam().fiscal) {
        EXPECT_EQ(valor(QStringLiteral("select count(*) from nfce")).toInt(), 2);
        EXPECT_EQ(sefaz->notasAutorizadas(), 2);
        EXPECT_EQ(valor(QStringLiteral("select min(numero) || max(numero) from nfce")).toString(), "000000001000000002");
        EXPECT_EQ(valor(QStringLiteral("select count(*) from cupom c join nfce n on n.numero = c.numero "
                                       "and n.codigo_cupom = c.codigo")).toInt(), 2);
    } else {
        EXPECT_EQ(valor(QStringLiteral("select min(numero) || max(numero) from cupom")).toString(), "00000041N00000042N");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passos, QuedaNaFinalizacao,
    ::testing::Values(Queda{"TOTALIZADO", false}, Queda{"PAGO1", false}, Queda{"FINALIZADO", false},
                      Queda{"CUPOM", false}, Queda{"ITENS", false}, Queda{"GRAVADO", false}, Queda{"IMPRESSO", false},
                      Queda{"TOTALIZADO", true}, Queda{"FINALIZADO", true}, Queda{"NFCE", true}, Queda{"CUPOM", true},
                      Queda{"ITENS", true}, Queda{"GRAVADO", true}, Queda{"IMPRESSO", true}),
    [](const auto& i) { return std::string(i.param.passo) + (i.param.fiscal ? "_fiscal" : "_nao_fiscal"); });

// A card sale killed at each state of its payment journal and at each step of its recording.
INSTANTIATE_TEST_SUITE_P(
    Cartao, QuedaNaFinalizacao,
    ::testing::Values(Queda{"COBRANCA", false, true}, Queda{"APROVADA", false, true}, Queda{"TOTALIZADO", false, true},
                      Queda{"PAGO1", false, true}, Queda{"FINALIZADO", false, true}, Queda{"CUPOM", false, true},
                      Queda{"ITENS", false, true}, Queda{"GRAVADO", false, true}, Queda{"IMPRESSO", false, true}),
    [](const auto& i) { return std::string(i.param.passo) + "_cartao"; });

// Killed while the authority holds the answer of a document it has authorised: the restarted
// issuer finds the document it had in flight on disk, consults it by its key and records it.
INSTANTIATE_TEST_SUITE_P(Transmissao, QuedaNaFinalizacao, ::testing::Values(Queda{"TRANSMISSAO", true}),
                         [](const auto& i) { return std::string(i.param.passo) + "_fiscal"; });

} // namespace
} // namespace valdoria::counter
