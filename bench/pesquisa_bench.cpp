// Name search on a large catalogue: 100 000 products in an embedded checkout database.
//   pesquisa_bench [--benchmark_...]     (builds its catalogue in a temporary folder first)
// Times what the operator waits for after Enter in the product search: the codes of the matching
// products and the first page of the list read. The same queries are timed on the full-scan
// statement the search used before ("Antes"), and the floor of the machine is measured in the same
// run (piso.h): every figure is also given as a multiple of it.
#include "data/database.h"
#include "data/firebird.h"
#include "data/schema.h"
#include "lookups/catalogo.h"
#include "lookups/modeloprodutos.h"
#include "bancoprodutos.h"
#include "piso.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

using namespace valdoria;

namespace {

constexpr int Produtos = 100000;

const char* const Tipos[] = {"ARROZ TIPO 1", "FEIJÃO CARIOCA", "AÇÚCAR CRISTAL", "CAFÉ TORRADO", "LEITE INTEGRAL",
                             "MACARRÃO ESPAGUETE", "BISCOITO RECHEADO", "SABÃO EM PÓ", "REFRIGERANTE COLA",
                             "ÓLEO DE SOJA", "PÃO DE FORMA", "MAÇÃ GALA", "SUCO DE LARANJA", "ÁGUA MINERAL",
                             "DETERGENTE LÍQUIDO", "CHOCOLATE AO LEITE"};
const char* const Silabas[] = {"BRA", "KO", "TI", "NE", "LU", "ZA", "MO", "RI", "PE", "DU",
                               "SA", "VI", "GO", "FE", "CA", "JU", "NO", "BE", "TA", "XI"};
const char* const Tamanhos[] = {"1KG", "5KG", "500G", "LATA 350ML", "2L", "PET 600ML", "200G", "1L", "PCT 10UN", "CX 12UN"};

QString nome(int i)
{
    const int marca = (i / 16) % 400;
    return QStringLiteral("%1 %2%3 %4")
        .arg(QString::fromUtf8(Tipos[i % 16]), QLatin1String(Silabas[marca % 20]), QLatin1String(Silabas[marca / 20]),
             QLatin1String(Tamanhos[(i / 7) % 10]));
}

struct Caso {
    const char* nome;
    const char* texto;
};
// What a cashier types: a rare phrase, a common word, words without their accents, a "%" prefix, a
// "%" in the middle, one letter, a name that is not there.
const Caso Casos[] = {{"frase_rara", "sabao em po kone"}, {"palavra_comum", "ARROZ"},
                      {"sem_acentos", "acucar cristal"},  {"com_acentos", "pão de forma"},
                      {"prefixo_pct", "%LATA 350"},       {"pct_no_meio", "CAFE%500G"},
                      {"uma_letra", "A"},                 {"inexistente", "XYZW"}};

struct Catalogo {
    bench::BancoDeProdutos base{Produtos, nome};
    QString& banco = base.banco;
    bench::Piso piso = bench::medirPiso(base.pasta.path());
};

Catalogo& catalogo()
{
    static Catalogo c;
    return c;
}

struct Pesquisa {
    data::Database db{QStringLiteral("pesquisa")};
    std::unique_ptr<lookups::CatalogoProdutos> produtos;
    std::unique_ptr<lookups::ModeloProdutos> modelo;

    Pesquisa()
    {
        db.open({catalogo().banco});
        produtos = std::make_unique<lookups::CatalogoProdutos>(db);
        modelo = std::make_unique<lookups::ModeloProdutos>(*produtos, 0);
        produtos->codigosPorNome(QStringLiteral("ARROZ"));   // names read once, as the first search does
    }

    // What Enter in the product search costs: the codes, then the first page of the list.
    int procurar(const QString& texto)
    {
        modelo->listar(produtos->pesquisarNome(texto, lookups::ModeloProdutos::Pagina));
        return modelo->rowCount();
    }
};

void BM_PesquisaNome(benchmark::State& state)
{
    Pesquisa p;
    const Caso& c = Casos[state.range(0)];
    std::vector<double> ms;
    QElapsedTimer relogio;
    for (auto _ : state) {
        relogio.start();
        benchmark::DoNotOptimize(p.procurar(QString::fromUtf8(c.texto)));
        ms.push_back(relogio.nsecsElapsed() / 1e6);
    }
    state.SetLabel(c.nome);
    state.counters["achados"] = double(p.modelo->total());
    bench::relatar(state, ms, catalogo().piso);
}
BENCHMARK(BM_PesquisaNome)->DenseRange(0, 7)->Iterations(100)->Unit(benchmark::kMillisecond);

// The queries above in random order: the figure the counter lives with.
void BM_PesquisaNomeMistura(benchmark::State& state)
{
    Pesquisa p;
    std::mt19937 aleatorio(7);
    std::uniform_int_distribution<int> qual(0, 7);
    std::vector<double> ms;
    QElapsedTimer relogio;
    for (auto _ : state) {
        const QString texto = QString::fromUtf8(Casos[qual(aleatorio)].texto);
        relogio.start();
        benchmark::DoNotOptimize(p.procurar(texto));
        ms.push_back(relogio.nsecsElapsed() / 1e6);
    }
    bench::relatar(state, ms, catalogo().piso);
}
BENCHMARK(BM_PesquisaNomeMistura)->Iterations(800)->Unit(benchmark::kMillisecond);

// The first search after the back office renamed a product: the names are read again.
void BM_PesquisaNomeAposMudanca(benchmark::State& state)
{
    Pesquisa p;
    data::Database retaguarda(QStringLiteral("retaguarda"));
    retaguarda.open({catalogo().banco});
    std::vector<double> ms;
    QElapsedTimer relogio;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QSqlQuery q(retaguarda.handle());
        q.prepare(QStringLiteral("UPDATE ESTOQUE SET NOME = ? WHERE CODIGO = 500000"));
        q.addBindValue(QStringLiteral("ARROZ RENOMEADO %1").arg(++n));
        q.exec();
        state.ResumeTiming();
        relogio.start();
        benchmark::DoNotOptimize(p.procurar(QStringLiteral("renomeado")));
        ms.push_back(relogio.nsecsElapsed() / 1e6);
    }
    bench::relatar(state, ms, catalogo().piso);
}
BENCHMARK(BM_PesquisaNomeAposMudanca)->Iterations(20)->Unit(benchmark::kMillisecond);

// Before: the statement the search ran until now, a full scan of the catalogue inside the
// engine, every matching product read at once as the old list was filled.
void BM_PesquisaNomeAntes(benchmark::State& state)
{
    Pesquisa p;
    const Caso& c = Casos[state.range(0)];
    std::vector<double> ms;
    QElapsedTimer relogio;
    for (auto _ : state) {
        const QString texto = QString::fromUtf8(c.texto);
        relogio.start();
        QSqlQuery q(p.db.handle());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT * FROM ESTOQUE\nWHERE NOME COLLATE UNICODE_CI_AI LIKE ?\nOR COD_BARRA = ?\n"
                                 "ORDER BY NOME"));
        q.addBindValue(QStringLiteral("%") + texto + QStringLiteral("%"));
        q.addBindValue(texto);
        q.exec();
        // As the old list read its rows: the record asked of the driver once for every row.
        int linhas = 0;
        while (q.next()) {
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                benchmark::DoNotOptimize(q.value(i));
            ++linhas;
        }
        ms.push_back(relogio.nsecsElapsed() / 1e6);
        state.counters["achados"] = linhas;
    }
    state.SetLabel(c.nome);
    bench::relatar(state, ms, catalogo().piso);
}
// Only the short answers: the old list asked the driver for the row's record for every row, some
// statements on the system tables each, so an answer of thousands of rows took minutes.
BENCHMARK(BM_PesquisaNomeAntes)->Arg(0)->Arg(5)->Arg(7)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    catalogo();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
