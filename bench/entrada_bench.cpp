// Item entry on a large catalogue: 100 000 products in an embedded checkout database.
//   entrada_bench [--benchmark_...]     (builds its catalogue in a temporary folder first)
// Reports the median and the 99th percentile of one item entry (lookup by barcode, registration,
// CUPOM_ITEM_TEMP insert, grid line) and of a name search by a fragment.
#include "counter/entradaproduto.h"
#include "counter/sessaovenda.h"
#include "data/contexto.h"
#include "data/database.h"
#include "data/firebird.h"
#include "data/modulo.h"
#include "data/schema.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/numeracao.h"
#include "lookups/catalogo.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "bancoprodutos.h"
#include "piso.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

using namespace valdoria;

namespace {

constexpr int Produtos = 100000;

// The shared catalogue, built once per process. pasta and banco are references into base, so they
// stay valid exactly as long as base does.
struct Catalogo {
    bench::BancoDeProdutos base{Produtos, [](int i) {
        const char* palavras[] = {"ARROZ", "FEIJAO", "REFRIGERANTE", "SABAO", "BISCOITO", "CAFE", "LEITE", "MACARRAO"};
        // Eight words in turn, each brand number shared by eight neighbours: i = 13 gives CAFE (13
        // % 8 = 5), brand 1 (13 / 8) and weight 113 (100 + 13 % 900), so "CAFE MARCA 1 113G".
        return QStringLiteral("%1 MARCA %2 %3G").arg(QLatin1String(palavras[i % 8])).arg(i / 8).arg(100 + i % 900);
    }};
    QTemporaryDir& pasta = base.pasta;
    QString& banco = base.banco;
    QString arquivoIni = pasta.filePath(QStringLiteral("ValdoriaPDV.ini"));
};

// Function-local static: the catalogue is built on the first call and reused afterwards, and main
// makes that call before any benchmark runs.
Catalogo& catalogo()
{
    static Catalogo c;
    return c;
}

// A checkout over the shared catalogue. Each benchmark builds its own, so a sale left open by one
// does not carry into another.
struct Caixa {
    IniFile ini{catalogo().arquivoIni};
    data::Contexto ctx;
    std::unique_ptr<data::TfrmModulo> modulo;
    ScriptedPrompts prompts;
    fiscal::MemoCupom memo;
    fiscal::ImpressoraRecibo impressora{fiscal::ConfiguracaoImpressora{}};
    fiscal::NumeracaoFiscal numeracao{catalogo().arquivoIni};
    fiscal::EstadoVendaEcf estadoEcf;
    std::unique_ptr<fiscal::Ecf> ecf;
    std::unique_ptr<counter::SessaoVenda> sessao;
    counter::SemIdentificacaoConsumidor semIdentificacao;
    std::unique_ptr<lookups::CatalogoProdutos> produtos;
    std::unique_ptr<counter::EntradaProduto> entrada;

    Caixa()
    {
        // The connection opens first, because the Ecf and the product catalogue created below are
        // both given modulo->conexao().
        modulo = std::make_unique<data::TfrmModulo>(ini);
        modulo->conexao().open({catalogo().banco});
        modulo->tbAliquota().preencherPadrao();
        ctx.Empresa.CNPJ = QStringLiteral("12345678000195");
        ctx.ConfigPDV.PERMITIR_PROD_SEM_ESTOQUE = true;
        ecf = std::make_unique<fiscal::Ecf>(fiscal::ContextoEcf{memo, impressora, numeracao, modulo->conexao(), prompts,
                                                                estadoEcf, ctx.Empresa, 1, QStringLiteral("BENCH")});
        // Static, so every Caixa built in the process receives the same clock and the same
        // password-attempt object.
        static auth::RelogioSistema relogio;
        static auth::TentativasSenha tentativas(auth::JanelaSenha::Supervisor, relogio, QString());
        sessao = std::make_unique<counter::SessaoVenda>(
            counter::ServicosVenda{ctx, *modulo, prompts, *ecf, estadoEcf, numeracao, tentativas, semIdentificacao, 4, 0}, counter::GanchosVenda{});
        produtos = std::make_unique<lookups::CatalogoProdutos>(modulo->conexao());
        // Created last, because it takes both the session and the catalogue built just before it.
        entrada = std::make_unique<counter::EntradaProduto>(*sessao, *produtos);
    }
};

const bench::Piso& piso()
{
    // Measured once, lazily, in the catalogue's folder, after the catalogue exists.
    static const bench::Piso p = bench::medirPiso(catalogo().pasta.path());
    return p;
}

void BM_EntradaPorCodigoBarras(benchmark::State& state)
{
    Caixa caixa;
    // The fixed seed gives every run the same sequence of barcodes.
    std::mt19937 aleatorio(42);
    std::uniform_int_distribution<int> qual(0, Produtos - 1);
    std::vector<double> ms;
    QElapsedTimer relogio;
    for (auto _ : state) {
        // The barcode is drawn before the timer starts, so building the string is not timed.
        const QString codigo = bench::codigoBarras(qual(aleatorio));
        relogio.start();
        const auto r = caixa.entrada->produtoEnter(codigo);
        ms.push_back(relogio.nsecsElapsed() / 1e6);
        // The time is recorded before the result is checked, and any result other than Registrado
        // marks the benchmark with an error.
        if (r != counter::EntradaProduto::Resultado::Registrado)
            state.SkipWithError("item not registered");
    }
    bench::relatar(state, ms, piso());
}
BENCHMARK(BM_EntradaPorCodigoBarras)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_PesquisaPorNome(benchmark::State& state)
{
    Caixa caixa;
    // Taken in turn by i % 4, so over 40 iterations each fragment is searched 10 times; one is in
    // lower case and two end in a space.
    const QString fragmentos[] = {QStringLiteral("MARCA 1234 "), QStringLiteral("SABAO MARCA 99"),
                                  QStringLiteral("CAFE MARCA 7777"), QStringLiteral("biscoito marca 42 ")};
    std::vector<double> ms;
    QElapsedTimer relogio;
    int i = 0;
    for (auto _ : state) {
        relogio.start();
        // DoNotOptimize keeps the returned codes in use, so the search cannot be dropped.
        benchmark::DoNotOptimize(caixa.produtos->codigosPorNome(fragmentos[i++ % 4]));
        ms.push_back(relogio.nsecsElapsed() / 1e6);
    }
    bench::relatar(state, ms, piso());
}
BENCHMARK(BM_PesquisaPorNome)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Building the 100 000 rows here keeps that time out of the first benchmark.
    catalogo();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
