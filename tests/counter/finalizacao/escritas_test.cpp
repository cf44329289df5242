// The power goes after every durable step of a sale: the checkout process is killed right after
// its N-th database commit, rename, removal or sync of a file, for every N of a whole sale (item
// entry, "Confirmar", the NFC-e issue and its recording, the numbering), then started again to
// take the coupon up, then sells the next sale. Afterwards each sale is recorded once, every
// document the authority authorised is recorded here exactly once and tied to its sale, no number
// is used twice, the numbering is ahead of every number used and no in-flight note is left.
#include "../../fiscal/nfce/apoio.h"
#include "../../fiscal/nfce/autoridade.h"

#include "data/database.h"
#include "platform/inifile.h"
#include "support/qstring_gtest.h"
#include "support/duravel.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <future>
#include <gtest/gtest.h>
#include <vector>

namespace valdoria::counter {
namespace {

using namespace fiscal::nfce;

struct Checkout {
    testing::TestFolder pasta;
    QString banco = testing::freshDatabase(testing::Template::LocalDemo, pasta);
    QString ini = pasta.file(QStringLiteral("ValdoriaPDV.ini"));
    std::unique_ptr<teste::Autoridade> sefaz;
    QStringList argumentos;
    bool cancelar = false;

    explicit Checkout(bool fiscal, bool cancelar = false) : cancelar(cancelar)
    {
        IniFile f(ini);
        f.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroNaoFiscal"), QStringLiteral("41"));
        f.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"), QStringLiteral("1"));
        f.writeString(QStringLiteral("Geral"), QStringLiteral("Serie"), QStringLiteral("1"));
        f.save();
        argumentos = {QStringLiteral("--banco"), banco, QStringLiteral("--ini"), ini, QStringLiteral("--pasta"), pasta.path()};
        if (fiscal) {
            sefaz = std::make_unique<teste::Autoridade>(pasta.path());
            const auto& c = teste::certificados();
            argumentos << QStringLiteral("--fiscal") << QStringLiteral("--porta") << QString::number(sefaz->porta())
                       << QStringLiteral("--ca") << c.caPem << QStringLiteral("--pfx") << c.pfx
                       << QStringLiteral("--senha") << c.senha;
        }
    }

    // One run of the checkout; `parar` > 0 kills it right after that durable step.
    std::pair<QProcess::ExitStatus, int> rodar(const QStringList& extras, int parar = 0, const QString& registro = {})
    {
        QProcess p;
        p.setProcessEnvironment(testing::ambienteDuravel(QStringLiteral(VALDORIA_ESCRITA_DURAVEL), pasta.path(), parar, registro));
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(VALDORIA_CAIXA), argumentos + extras);
        p.waitForFinished(120000);
        return {p.exitStatus(), p.exitCode()};
    }
};

class Banco {
public:
    explicit Banco(const QString& arquivo, const QString& nome = QStringLiteral("escritas")) : db_(nome)
    {
        data::ConnectionSettings c;
        c.database = arquivo;
        erro_ = db_.open(c);
    }
    const QString& erro() const { return erro_; }
    QVariant valor(const QString& sql)
    {
        QSqlQuery q(db_.handle());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    QStringList coluna(const QString& sql)
    {
        QStringList r;
        QSqlQuery q(db_.handle());
        if (q.exec(sql))
            while (q.next())
                r << q.value(0).toString();
        return r;
    }

private:
    data::Database db_;
    QString erro_;
};

// The first sale: sold, or given up with F4 in the cancellation runs.
QStringList primeira(const Checkout& c)
{
    return c.cancelar ? QStringList{QStringLiteral("--novo"), QStringLiteral("--cancelar")} : QStringList{QStringLiteral("--novo")};
}

int passosDeUmaVenda(Checkout& c)
{
    const QString registro = c.pasta.file(QStringLiteral("passos.txt"));
    c.rodar(primeira(c), 0, registro);
    QFile f(registro);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count('\n'));
}

// Everything that must hold after the restart and the next sale, whatever step the first sale
// was killed at. `vendas` is how many sales the cashier finished (1 when the kill came before
// any trace of the first sale was stored).
void conferir(Checkout& c, bool fiscal, int vendas)
{
    Banco b(c.banco);
    ASSERT_TRUE(b.erro().isEmpty()) << b.erro().toStdString();
    EXPECT_EQ(b.valor(QStringLiteral("select count(*) from cupom")).toInt(), vendas);
    EXPECT_EQ(b.valor(QStringLiteral("select count(distinct numero) from cupom")).toInt(), vendas);
    EXPECT_EQ(b.valor(QStringLiteral("select coalesce(sum(qtde), 0) from cupom_item")).toDouble(), 3.0 * vendas);
    EXPECT_EQ(b.valor(QStringLiteral("select count(*) from cupom c where c.cancelado = 0 and not exists (select 1 from cupom_forma f "
                                     "where f.cod_cupom = c.codigo)")).toInt(), 0);
    EXPECT_EQ(b.valor(QStringLiteral("select count(*) from cupom_temp")).toInt(), 0);
    EXPECT_EQ(b.valor(QStringLiteral("select count(*) from cupom_item_temp")).toInt(), 0);
    if (c.cancelar) {
        // The first coupon was given up (once), the next one sold.
        EXPECT_EQ(b.valor(QStringLiteral("select count(*) from cupom where cancelado = 1")).toInt(), vendas - 1);
        EXPECT_EQ(b.valor(QStringLiteral("select count(*) from cupom where cancelado = 0")).toInt(), 1);
    }
    const IniFile ini(c.ini);
    if (!fiscal) {
        const qint64 proximo = ini.readString(QStringLiteral("Geral"), QStringLiteral("NumeroNaoFiscal")).toLongLong();
        EXPECT_GT(proximo, b.valor(QStringLiteral("select max(cast(substring(numero from 1 for 8) as integer)) from cupom"))
                               .toLongLong());
        return;
    }
    // The authority's documents and ours: the same keys, each once, each tied to its sale.
    QFile estado(c.pasta.file(QStringLiteral("estado.json")));
    ASSERT_TRUE(estado.open(QIODevice::ReadOnly));
    const QJsonObject notas = QJsonDocument::fromJson(estado.readAll()).object().value(QStringLiteral("notas")).toObject();
    QStringList autorizadas;
    for (const auto& n : notas)
        autorizadas << n.toObject().value(QStringLiteral("chave")).toString();
    autorizadas.sort();
    QStringList locais = b.coluna(QStringLiteral("select chave from nfce order by chave"));
    EXPECT_EQ(locais.join(QLatin1Char(' ')), autorizadas.join(QLatin1Char(' ')));
    EXPECT_EQ(b.valor(QStringLiteral("select count(*) from nfce")).toInt(), vendas);
    EXPECT_EQ(b.valor(QStringLiteral("select count(distinct numero) from nfce")).toInt(), vendas);
    EXPECT_EQ(b.valor(QStringLiteral("select count(*) from cupom c join nfce n on n.numero = c.numero "
                                     "and n.codigo_cupom = c.codigo")).toInt(), vendas);
    const qint64 proximo = ini.readString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal")).toLongLong();
    EXPECT_GT(proximo, b.valor(QStringLiteral("select max(cast(numero as integer)) from nfce")).toLongLong());
    const QDir notasEmEnvio(c.pasta.file(QStringLiteral("nfce/em_envio")));
    EXPECT_TRUE(notasEmEnvio.entryList(QDir::Files).isEmpty()) << notasEmEnvio.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
}

bool algoDaPrimeiraVenda(const QString& banco, int n)
{
    Banco b(banco, QStringLiteral("primeira%1").arg(n));
    return b.valor(QStringLiteral("select (select count(*) from cupom_temp) + (select count(*) from cupom) from rdb$database"))
               .toInt() > 0;
}

// The runs of one kill step: killed, taken up again, the next sale.
struct Rodada {
    std::pair<QProcess::ExitStatus, int> queda, retomada, seguinte;
    bool primeira = false;
};

Rodada rodar(Checkout& c, int n)
{
    Rodada r;
    r.queda = c.rodar(primeira(c), n);
    r.primeira = algoDaPrimeiraVenda(c.banco, n);
    r.retomada = c.rodar(c.cancelar ? QStringList{QStringLiteral("--cancelar")} : QStringList{});
    r.seguinte = c.rodar({QStringLiteral("--novo")});
    return r;
}

struct Caso {
    bool fiscal;
    bool cancelar;
};

class EscritasDeUmaVenda : public ::testing::TestWithParam<Caso> {};

TEST_P(EscritasDeUmaVenda, QuedaDepoisDeCadaPassoDuravel)
{
    const bool fiscal = GetParam().fiscal;
    const bool cancelar = GetParam().cancelar;
    int passos = 0;
    {
        Checkout limpo(fiscal, cancelar);
        passos = passosDeUmaVenda(limpo);
    }
    ASSERT_GT(passos, 5);
    // Most of a run is spent waiting on synchronous writes: a few steps at a time overlap them.
    constexpr int Juntos = 4;
    for (int inicio = 1; inicio <= passos && !HasFailure(); inicio += Juntos) {
        std::vector<std::unique_ptr<Checkout>> caixas;
        std::vector<std::future<Rodada>> rodadas;
        for (int n = inicio; n < inicio + Juntos && n <= passos; ++n) {
            caixas.push_back(std::make_unique<Checkout>(fiscal, cancelar));
            rodadas.push_back(std::async(std::launch::async, [c = caixas.back().get(), n] { return rodar(*c, n); }));
        }
        for (size_t i = 0; i < rodadas.size(); ++i) {
            const int n = inicio + int(i);
            SCOPED_TRACE("morto depois do passo " + std::to_string(n) + " de " + std::to_string(passos));
            const Rodada r = rodadas[i].get();
            EXPECT_EQ(r.queda.first, QProcess::CrashExit);
            EXPECT_EQ(r.retomada.first, QProcess::NormalExit);
            EXPECT_EQ(r.retomada.second, 0);
            EXPECT_EQ(r.seguinte.second, 0);
            conferir(*caixas[i], fiscal, r.primeira ? 2 : 1);
        }
    }
}

// Killed right after the authorised document (nfeProc) replaced the signed one on disk, before
// its row and the end of its in-flight note: the restart reads the nfeProc back, consults it and
// records it. What is kept is one nfeProc that passes the authority's schema, never an nfeProc
// wrapped around the nfeProc of the last run.
TEST(EscritasDeUmaVendaFiscal, QuedaDepoisDeGravarOXmlAutorizadoGuardaUmSoNfeProc)
{
    int passo = 0;
    {
        Checkout limpo(true);
        const QString registro = limpo.pasta.file(QStringLiteral("passos.txt"));
        limpo.rodar(primeira(limpo), 0, registro);
        QFile f(registro);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The signed document is written before it is sent and the authorised one over it: the
        // last write of the document's file is the authorised one.
        for (const QByteArray& linha : f.readAll().split('\n')) {
            const QList<QByteArray> partes = linha.split(' ');
            if (partes.size() >= 3 && partes[1] == "rename" && partes[2].endsWith("-nfe.xml"))
                passo = partes[0].toInt();
        }
    }
    ASSERT_GT(passo, 0);
    Checkout c(true);
    const Rodada r = rodar(c, passo);
    EXPECT_EQ(r.queda.first, QProcess::CrashExit);
    EXPECT_EQ(r.retomada.second, 0);
    conferir(c, true, 2);

    Banco b(c.banco);
    const QString esquema = QStringLiteral(VALDORIA_FONTE "/data/nfe-schemas/procNFe_v4.00.xsd");
    const QStringList arquivos = b.coluna(QStringLiteral("select nfe_xml from nfce order by numero"));
    const QStringList xmls = b.coluna(QStringLiteral("select xml from nfce order by numero"));
    ASSERT_EQ(arquivos.size(), 2);
    for (int i = 0; i < xmls.size(); ++i) {
        SCOPED_TRACE(arquivos[i].toStdString());
        EXPECT_EQ(xmls[i].count(QStringLiteral("<nfeProc")), 1);
        const QString copia = c.pasta.file(QStringLiteral("coluna%1.xml").arg(i));
        QFile f(copia);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xmls[i].toUtf8());
        f.close();
        for (const QString& arquivo : {arquivos[i], copia}) {
            const auto v = teste::executar(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                                                       esquema, arquivo});
            EXPECT_EQ(v.codigo, 0) << v.erros.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vendas, EscritasDeUmaVenda,
                         ::testing::Values(Caso{false, false}, Caso{true, false}, Caso{false, true}),
                         [](const auto& i) {
                             return std::string(i.param.cancelar ? "cancelamento" : i.param.fiscal ? "fiscal" : "nao_fiscal");
                         });

} // namespace
} // namespace valdoria::counter
