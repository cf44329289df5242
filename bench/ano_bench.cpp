// A year of recorded sales in the checkout database: 300 000 coupons of 5 items each (1 500 000
// item rows), one payment row and one NFC-e row per coupon, some NFC-e awaiting transmission.
// Times the day's closing summary, the period report of one day, the NFC-e list of a day, the
// pending-NFC-e query and item entry by barcode, each through the program's own functions.
//   ano_bench [--benchmark_...]
// The loaded database is kept under the build folder (bench-ano/), named by its version: a second
// run copies it instead of loading again. Schema scripts added since are applied to the copy.
#include "cash/caixa.h"
#include "counter/entradaproduto.h"
#include "counter/sessaovenda.h"
#include "data/contexto.h"
#include "data/database.h"
#include "data/firebird.h"
#include "data/modulo.h"
#include "data/schema.h"
#include "fiscal/ecf.h"
#include "fiscal/gestao/gestaonfce.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/nfce/contingencia.h"
#include "fiscal/nfce/emitenfce.h"
#include "fiscal/nfce/gravacao.h"
#include "fiscal/numeracao.h"
#include "lookups/catalogo.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "piso.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace valdoria;
using valdoria::cash::fecharCaixaLocal;

namespace {

constexpr int Cupons = 300000;
constexpr int ItensPorCupom = 5;
constexpr int Dias = 365;
constexpr int Produtos = 1000;
// Change it whenever the loaded rows change: the cached file is named by it.
const QString Versao = QStringLiteral("ano-2");

// The last day of the year of data: the day every query looks at.
QDate hoje() { return QDate(2026, 12, 1); }

void executar(data::Database& db, const QString& sql)
{
    QSqlQuery q(db.handle());
    if (!q.exec(sql))
        qFatal("carga: %s\n%s", qPrintable(q.lastError().text()), qPrintable(sql));
}

// Coupons are recorded day after day as a store records them (coupon i on day i * Dias / Cupons of
// the year ending hoje()), so a day's coupons and items lie together in the file as they would;
// every 997th coupon is cancelled and the NFC-e of every 1000th one is still awaiting transmission.
void carregar(const QString& banco)
{
    if (const QString e = data::SchemaInstaller(data::DatabaseKind::Local).create(banco, QStringLiteral("SYSDBA"), {}, true);
        !e.isEmpty())
        qFatal("%s", qPrintable(e));
    data::Database db(QStringLiteral("carga"));
    data::ConnectionSettings c;
    c.database = banco;
    db.open(c);
    data::Transaction t(db);
    executar(db, QStringLiteral(
        "execute block as declare i integer = 0; declare p integer; declare k integer; "
        "begin while (i < %1) do begin "
        "  insert into ESTOQUE (CODIGO, NOME, COD_BARRA, UNIDADE, CST, ALIQUOTA, ESTOQUE, PRECO_VENDA, SITUACAO, NCM) "
        "  values (:i + 500000, 'PRODUTO ' || :i, '78' || lpad(:i, 11, '0'), 'UN', '000', 17, 1000000, 2.5, 'A', '22021000'); "
        "  i = i + 1; end end").arg(Produtos));
    executar(db, QStringLiteral(
        "execute block as declare i integer = 0; declare k integer; declare d date; declare c varchar(50); "
        "declare cancelado integer; "
        "begin while (i < %1) do begin "
        "  d = dateadd(-(%2 - 1 - (:i * %2) / %1) day to date '%3'); c = 'ANO' || :i; "
        "  cancelado = iif(mod(:i, 997) = 0, 1, 0); "
        "  insert into CUPOM (CODIGO, NUMERO, ECF, DATA, HORA, QTDE_ITEM, VALOR_PRODUTO, VALOR_DESCONTO, "
        "    VALOR_ACRESCIMO, VALOR_TOTAL, VALOR_PAGO, VALOR_TROCO, CANCELADO, COD_CAIXA, ECF_CAIXA, FISCAL) "
        "  values (:c, lpad(:i, 9, '0'), 'BENCH', :d, time '08:00:00', %4, 12.5, 0, 0, 12.5, 12.5, 0, :cancelado, "
        "    mod(:i, 3) + 1, '001', 1); "
        "  k = 0; while (k < %4) do begin "
        "    insert into CUPOM_ITEM (CODIGO, COD_CUPOM, ITEM, COD_PRODUTO, UNIDADE, QTDE, VALOR_UNITARIO, "
        "      VALOR_SUBTOTAL, VALOR_DESCONTO, VALOR_ACRESCIMO, VALOR_TOTAL, CST, ALIQUOTA, CANCELADO) "
        "    values (:c || '-' || :k, :c, :k + 1, 500000 + mod(:i * 7 + :k, %5), 'UN', 1, 2.5, 2.5, 0, 0, 2.5, "
        "      iif(mod(:k, 2) = 0, '000', '060'), iif(mod(:k, 2) = 0, 17, 0), 0); "
        "    k = k + 1; end "
        "  insert into CUPOM_FORMA (CODIGO, COD_CUPOM, FORMA, VALOR, PRESTACAO, TIPO) "
        "  values (:c, :c, iif(mod(:i, 2) = 0, 'DINHEIRO', 'CARTAO'), 12.5, 1, 'DINHEIRO'); "
        "  insert into NFCE (CODIGO, NUMERO, DATA, TOTAL_NOTA, NFE_SITUACAO, CODIGO_CUPOM, MODELO_NF, SERIE_NF) "
        "  values (lpad(:i, 9, '0'), lpad(:i, 9, '0'), dateadd(mod(:i, 600) minute to cast(:d as timestamp)), 12.5, "
        "    iif(mod(:i, 1000) = 0, %6, 6), :c, '65', '1'); "
        "  i = i + 1; end end")
        .arg(Cupons).arg(Dias).arg(hoje().toString(Qt::ISODate)).arg(ItensPorCupom).arg(Produtos)
        .arg(fiscal::nfce::SituacaoAguardando));
    t.commit();
}

// The cached year, copied into `pasta` and brought up to the current schema.
QString prepararBanco(const QTemporaryDir& pasta)
{
    const QString cache = QStringLiteral(VALDORIA_BUILD "/bench-ano/DATPDV-%1.FDB").arg(Versao);
    if (!QFile::exists(cache)) {
        QDir().mkpath(QFileInfo(cache).path());
        QElapsedTimer r;
        r.start();
        const QString novo = cache + QStringLiteral(".novo");
        QFile::remove(novo);
        carregar(novo);
        if (!QFile::rename(novo, cache))
            qFatal("cannot keep %s", qPrintable(cache));
        fprintf(stderr, "year of data loaded in %.1f s\n", r.elapsed() / 1000.0);
    }
    const QString banco = pasta.filePath(QStringLiteral("DATPDV.FDB"));
    if (!QFile::copy(cache, banco))
        qFatal("cannot copy %s", qPrintable(cache));
    QFile(banco).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    data::Database db(QStringLiteral("migracao"));
    data::ConnectionSettings c;
    c.database = banco;
    db.open(c);
    QStringList aplicados;
    if (const QString e = data::SchemaInstaller(data::DatabaseKind::Local).applyPending(db, &aplicados); !e.isEmpty())
        qFatal("%s", qPrintable(e));
    // A store closes its days, and each close brings the index statistics up to date: the year is
    // measured as the day after a close (a database created empty and never closed keeps
    // statistics that describe empty tables).
    QElapsedTimer fechamento;
    fechamento.start();
    ScriptedPrompts prompts;
    if (!fecharCaixaLocal(db, hoje().addDays(-1), prompts))
        qFatal("the day's close failed on the copy");
    fprintf(stderr, "previous day's close (statistics) in %.1f s\n", fechamento.elapsed() / 1000.0);
    if (!aplicados.isEmpty()) {
        fprintf(stderr, "applied to the copy: %s\n", qPrintable(aplicados.join(QStringLiteral(", "))));
        // Index builds over the whole year take minutes: the migrated copy becomes the cache, so
        // the next run applies only what is newer still.
        db.close();
        const QString novo = cache + QStringLiteral(".novo");
        QFile::remove(novo);
        if (QFile::copy(banco, novo)) {
            QFile::remove(cache);
            QFile::rename(novo, cache);
        }
    }
    return banco;
}

// Everything the cash and counter functions take, over the year's database.
struct Ambiente {
    QTemporaryDir pasta;
    QString banco = [this] {
        data::FirebirdRoot::prepare(pasta.filePath(QStringLiteral("firebird")));
        data::FirebirdRoot::use(pasta.filePath(QStringLiteral("firebird")));
        return prepararBanco(pasta);
    }();
    IniFile ini{pasta.filePath(QStringLiteral("ValdoriaPDV.ini"))};
    data::Contexto ctx;
    std::unique_ptr<data::TfrmModulo> modulo = std::make_unique<data::TfrmModulo>(ini);
    data::Database servidor{QStringLiteral("servidor-ausente")};
    ScriptedPrompts prompts;
    fiscal::MemoCupom memo;
    fiscal::ConfiguracaoImpressora pdf = [this] {
        fiscal::ConfiguracaoImpressora c;
        c.impressora = pasta.filePath(QStringLiteral("recibo.pdf"));
        return c;
    }();
    fiscal::ImpressoraRecibo impressora{pdf};
    fiscal::NumeracaoFiscal numeracao{pasta.filePath(QStringLiteral("ValdoriaPDV.ini"))};
    fiscal::EstadoVendaEcf estadoEcf;
    std::unique_ptr<fiscal::Ecf> ecf;
    bench::Piso piso;

    Ambiente()
    {
        data::ConnectionSettings c;
        c.database = banco;
        modulo->conexao().open(c);
        modulo->tbAliquota().preencherPadrao();
        ctx.Empresa.CNPJ = QStringLiteral("12345678000195");
        ctx.ConfigPDV.PERMITIR_PROD_SEM_ESTOQUE = true;
        ctx.OperadorCodigo = 1;
        ecf = std::make_unique<fiscal::Ecf>(fiscal::ContextoEcf{memo, impressora, numeracao, modulo->conexao(), prompts, estadoEcf,
                                                                ctx.Empresa, 1, QStringLiteral("BENCH"), {},
                                                                [] { return QDateTime::currentDateTime(); }, {}});
        piso = bench::medirPiso(pasta.path());
    }
    data::Database& local() { return modulo->conexao(); }
    cash::ServicosCaixa caixa() { return {ctx, local(), servidor, *ecf, impressora, memo, numeracao, prompts}; }
};

Ambiente& ambiente()
{
    static Ambiente a;
    return a;
}

template <typename F>
void medir(benchmark::State& state, F&& trabalho)
{
    Ambiente& a = ambiente();
    std::vector<double> ms;
    QElapsedTimer r;
    for (auto _ : state) {
        r.start();
        trabalho(a);
        ms.push_back(r.nsecsElapsed() / 1e6);
    }
    bench::relatar(state, ms, a.piso);
}

void BM_ResumoFechamento(benchmark::State& state)
{
    medir(state, [&](Ambiente& a) {
        const auto r = cash::calcularResumo(a.local(), hoje(), a.prompts);
        if (!r || r->totalVendido <= Decimal())
            state.SkipWithError("no closing summary");
    });
}
BENCHMARK(BM_ResumoFechamento)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_RelatorioDoDia(benchmark::State& state)
{
    medir(state, [&](Ambiente& a) {
        auto s = a.caixa();
        const auto r = cash::textoRelatorio(s, {hoje(), hoje(), cash::TipoRelatorio::Completo, true});
        if (!r || r->size() < 100)
            state.SkipWithError("no report");
    });
}
BENCHMARK(BM_RelatorioDoDia)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_ListaNFCeDoDia(benchmark::State& state)
{
    medir(state, [&](Ambiente& a) {
        fiscal::gestao::FiltroNFCe f;
        f.inicio = f.fim = hoje();
        const auto r = fiscal::gestao::ListaNFCe(a.local()).listar(f);
        if (!r || r->size() < std::size_t(Cupons / Dias))
            state.SkipWithError("no list");
    });
}
BENCHMARK(BM_ListaNFCeDoDia)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_NFCePendentes(benchmark::State& state)
{
    medir(state, [&](Ambiente& a) {
        fiscal::gestao::OperacoesNFCe op(a.local(), nullptr, a.pasta.path());
        if (op.pendentes(hoje()).empty())
            state.SkipWithError("no pending documents");
    });
}
BENCHMARK(BM_NFCePendentes)->Iterations(30)->Unit(benchmark::kMillisecond);

// The counter's periodic status step: the pending count and the valid documents of cancelled sales.
void BM_PassoSupervisaoNFCe(benchmark::State& state)
{
    fiscal::nfce::EstadoContingencia estado;
    std::unique_ptr<fiscal::nfce::SupervisaoContingencia> supervisao;
    medir(state, [&](Ambiente& a) {
        if (!supervisao) {
            supervisao = std::make_unique<fiscal::nfce::SupervisaoContingencia>(a.local(), a.prompts, estado);
            supervisao->relogio = [] { return QDateTime(hoje(), QTime(12, 0)); };
        }
        supervisao->reavaliar();
        supervisao->passo();
    });
}
BENCHMARK(BM_PassoSupervisaoNFCe)->Iterations(30)->Unit(benchmark::kMillisecond);

// The counter's path with the year present, as the entry benchmark times it.
void BM_EntradaComHistorico(benchmark::State& state)
{
    Ambiente& a = ambiente();
    auth::RelogioSistema relogioSenhas;
    auth::TentativasSenha tentativas(auth::JanelaSenha::Supervisor, relogioSenhas, QString());
    counter::SemIdentificacaoConsumidor semIdentificacao;
    counter::SessaoVenda sessao(counter::ServicosVenda{a.ctx, *a.modulo, a.prompts, *a.ecf, a.estadoEcf, a.numeracao, tentativas,
                                                       semIdentificacao, 4, 0},
                                counter::GanchosVenda{});
    lookups::CatalogoProdutos produtos(a.local());
    counter::EntradaProduto entrada(sessao, produtos);
    std::vector<double> ms;
    QElapsedTimer r;
    int i = 0;
    for (auto _ : state) {
        const QString barras = QStringLiteral("78%1").arg(i++ % Produtos, 11, 10, QLatin1Char('0'));
        r.start();
        entrada.produtoEnter(barras);
        ms.push_back(r.nsecsElapsed() / 1e6);
    }
    bench::relatar(state, ms, a.piso);
}
BENCHMARK(BM_EntradaComHistorico)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
