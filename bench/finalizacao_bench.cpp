// Finalisation of a 20-item non-fiscal coupon, from "Confirmar" to the checkout being free: the
// fiscal-layer steps and their marks, the number, the recording transaction and the receipt
// printed as PDF. The dialogs are answered at once and the items are rung up outside the timing.
//   finalizacao_bench [--benchmark_...]     (builds its database in a temporary folder first)
#include "counter/entradaproduto.h"
#include "counter/finalizacao/finalizacao.h"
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
#include "piso.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <benchmark/benchmark.h>
#include <memory>

using namespace valdoria;

namespace {

// Both the number of products loaded and the number of items rung up in each sale.
constexpr int Itens = 20;

// A fresh database for each benchmark call, holding only the products the sale rings up and one
// cash payment form.
struct Base {
    QTemporaryDir pasta;
    QString banco = pasta.filePath(QStringLiteral("DATPDV.FDB"));
    QString arquivoIni = pasta.filePath(QStringLiteral("ValdoriaPDV.ini"));

    Base()
    {
        data::FirebirdRoot::prepare(pasta.filePath(QStringLiteral("firebird")));
        data::FirebirdRoot::use(pasta.filePath(QStringLiteral("firebird")));
        if (const QString e = data::SchemaInstaller(data::DatabaseKind::Local).create(banco, QStringLiteral("SYSDBA"), {}, true);
            !e.isEmpty())
            qFatal("%s", qPrintable(e));
        data::Database db(QStringLiteral("carga"));
        data::ConnectionSettings c;
        c.database = banco;
        db.open(c);
        data::Transaction t(db);
        QSqlQuery q(db.handle());
        q.prepare(QStringLiteral("insert into ESTOQUE (CODIGO, NOME, COD_BARRA, UNIDADE, CST, ALIQUOTA, ESTOQUE, "
                                 "PRECO_VENDA, SITUACAO, NCM) values (?, ?, ?, 'UN', '000', 17, 1000, ?, 'A', '22021000')"));
        for (int i = 0; i < Itens; ++i) {
            q.addBindValue(900000 + i);
            q.addBindValue(QStringLiteral("PRODUTO %1").arg(i));
            // Barcodes are 777 followed by 10 digits, i = 7 giving 7770000000007; the loop at the
            // ring-up rebuilds them with the same formula.
            q.addBindValue(QStringLiteral("777%1").arg(i, 10, 10, QLatin1Char('0')));
            // Prices run from 1.99 for i = 0 to 20.99 for i = 19.
            q.addBindValue(1.99 + i);
            if (!q.exec())
                qFatal("carga: %s", qPrintable(q.lastError().text()));
        }
        QSqlQuery f(db.handle());
        // A DINHEIRO form, matching ctx.Formas.FormasDinheiro and the payment line filled in
        // before each confirmation.
        f.exec(QStringLiteral("insert into FORMAS_PAGAMENTO (IDPK, FORMA, TIPO) values (1, 'DINHEIRO', 'DINHEIRO')"));
        t.commit();
    }
};

void BM_FinalizacaoNaoFiscal20Itens(benchmark::State& state)
{
    Base base;
    IniFile ini{base.arquivoIni};
    data::Contexto ctx;
    auto modulo = std::make_unique<data::TfrmModulo>(ini);
    data::ConnectionSettings conexao;
    conexao.database = base.banco;
    modulo->conexao().open(conexao);
    modulo->tbAliquota().preencherPadrao();
    ctx.Empresa.CNPJ = QStringLiteral("12345678000195");
    ctx.ConfigPDV.PERMITIR_PROD_SEM_ESTOQUE = true;
    ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    ScriptedPrompts prompts;
    fiscal::MemoCupom memo;
    fiscal::ConfiguracaoImpressora pdf;
    // The receipt printer writes to a PDF file in the temporary folder.
    pdf.impressora = base.pasta.filePath(QStringLiteral("recibo.pdf"));
    fiscal::ImpressoraRecibo impressora{pdf};
    fiscal::NumeracaoFiscal numeracao{base.arquivoIni};
    fiscal::EstadoVendaEcf estadoEcf;
    fiscal::Ecf ecf(fiscal::ContextoEcf{memo, impressora, numeracao, modulo->conexao(), prompts, estadoEcf, ctx.Empresa, 1,
                                        QStringLiteral("BENCH"), {}, [] { return QDateTime::currentDateTime(); }, {}});
    auth::RelogioSistema relogioSenhas;
    auth::TentativasSenha tentativas(auth::JanelaSenha::Supervisor, relogioSenhas, QString());
    counter::SemIdentificacaoConsumidor semIdentificacao;
    counter::SessaoVenda sessao(counter::ServicosVenda{ctx, *modulo, prompts, ecf, estadoEcf, numeracao, tentativas, semIdentificacao, 4, 0},
                                counter::GanchosVenda{});
    lookups::CatalogoProdutos produtos(modulo->conexao());
    counter::EntradaProduto entrada(sessao, produtos);
    counter::DialogosFinalizacao dialogos;
    // The finalisation choice is answered at once with ImprimirRecibo, whatever the flag, so no
    // dialog waits.
    dialogos.escolherFinalizacao = [](bool) { return std::optional(counter::ModoFinalizacao::ImprimirRecibo); };
    // Each step's mark, timed from "Confirmar": where the time goes.
    QElapsedTimer relogio;
    // For each step name, the milliseconds since relogio.start() at which that step reported. The
    // values add up from Confirmar rather than timing steps alone: marks at 3 ms and then 8 ms
    // mean the second step took about 5 ms.
    std::map<QString, std::vector<double>> marcas;
    auto passo = [&](const QString& p) { marcas[p].push_back(relogio.nsecsElapsed() / 1e6); };
    counter::FinalizacaoVenda finalizacao(counter::ServicosFinalizacao{sessao, memo, impressora, {}, {}, false, {}, {}, passo},
                                          std::move(dialogos));

    std::vector<double> ms;
    for (auto _ : state) {
        // Ringing up the 20 items is left out of the library's timer. ms is measured separately by
        // relogio around confirmar only.
        state.PauseTiming();
        for (int i = 0; i < Itens; ++i)
            entrada.produtoEnter(QStringLiteral("777%1").arg(i, 10, 10, QLatin1Char('0')));
        counter::FechamentoVenda f;
        // The whole coupon total is due and is paid in a single cash line in slot 0.
        f.totalPagar = f.totalizador = sessao.estado().TotalCupom;
        f.linhas[0] = {QStringLiteral("DINHEIRO"), 0, f.totalPagar};
        state.ResumeTiming();
        // Restarted just before confirmar, so the step marks and ms share the same origin.
        relogio.start();
        const auto r = finalizacao.confirmar(f);
        ms.push_back(relogio.nsecsElapsed() / 1e6);
        if (r != counter::ResultadoFinalizacao::Concluida)
            state.SkipWithError("sale not finished");
    }
    // The floor is measured after the loop, in the same folder as the database.
    bench::relatar(state, ms, bench::medirPiso(base.pasta.path()));
    for (const auto& [p, v] : marcas)
        state.counters["at_" + p.toLower().toStdString() + "_ms"] = bench::mediana(v);
    if (!ms.empty())
        state.counters["worst_ms"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(BM_FinalizacaoNaoFiscal20Itens)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
