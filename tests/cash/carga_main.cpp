// One checkout of the load test: its own local database, the shared back-office server, and
// withdrawals and supplies one after the other (each through the cash screen's confirmation:
// register check, voucher, local record, server cash book) until the time is up. Prints one line:
//   FEITOS <n> LATENCIAS <ms,ms,...>
//   caixa_carga --local <fdb> --servidor <host/port:path> --senha <pw> --operador <n> --segundos <s> --pasta <dir>
//               [--movimentos <n>]
#include "cash/caixa.h"
#include "cash/livrocaixa.h"
#include "data/contexto.h"
#include "data/database.h"
#include "data/firebird.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/numeracao.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <cstdio>

using namespace valdoria;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString templates = qEnvironmentVariable("VALDORIA_TEMPLATES");
    if (!templates.isEmpty())
        data::FirebirdRoot::use(templates + QStringLiteral("/firebird"));
    QApplication app(argc, argv);
    QCommandLineParser p;
    for (const char* o : {"local", "servidor", "senha", "operador", "segundos", "pasta", "movimentos"})
        p.addOption({QString::fromLatin1(o), QString(), QStringLiteral("valor")});
    p.process(app);
    const QString pasta = p.value(QStringLiteral("pasta"));
    const int operador = p.value(QStringLiteral("operador")).toInt();

    data::Database local(QStringLiteral("local"));
    data::Database servidor(QStringLiteral("servidor"));
    if (!local.open({p.value(QStringLiteral("local")), QStringLiteral("SYSDBA"), {}}).isEmpty())
        return 3;
    if (!servidor.open({p.value(QStringLiteral("servidor")), QStringLiteral("SYSDBA"), p.value(QStringLiteral("senha"))}).isEmpty())
        return 4;
    data::Contexto ctx;
    ctx.Empresa.FANTASIA = QStringLiteral("Mercearia Boa Vista");
    ctx.Empresa.CNPJ = QStringLiteral("12345678000190");
    ctx.OperadorCodigo = operador;
    ctx.OperadorNome = QStringLiteral("Caixa %1").arg(operador);
    ctx.ServidorOnline = true;
    const QString ini = pasta + QStringLiteral("/ValdoriaPDV.ini");
    fiscal::NumeracaoFiscal numeracao(ini);
    fiscal::MemoCupom memo;
    fiscal::ConfiguracaoImpressora pdf;
    pdf.impressora = pasta + QStringLiteral("/recibo.pdf");
    fiscal::ImpressoraRecibo impressora(pdf);
    ScriptedPrompts prompts;
    fiscal::EstadoVendaEcf estado;
    auto agora = [] { return QDateTime::currentDateTime(); };
    fiscal::Ecf ecf(fiscal::ContextoEcf{memo, impressora, numeracao, local, prompts, estado, ctx.Empresa, operador,
                                        ctx.OperadorNome, {}, agora, {}});
    cash::ServicosCaixa servicos{ctx, local, servidor, ecf, impressora, memo, numeracao, prompts, agora, {}};

    QElapsedTimer relogio;
    relogio.start();
    const qint64 limite = qint64(p.value(QStringLiteral("segundos")).toDouble() * 1000);
    QStringList latencias;
    int feitos = 0;
    // --movimentos bounds the run by count (0: only what is queued is sent, as a restart does).
    const int maximo = p.isSet(QStringLiteral("movimentos")) ? p.value(QStringLiteral("movimentos")).toInt() : -1;
    for (int i = 0; relogio.elapsed() < limite && (maximo < 0 || i < maximo); ++i) {
        QElapsedTimer t;
        t.start();
        const bool sangria = i % 2 == 1;
        const auto r = cash::MovimentoCaixa(servicos).confirmar(
            sangria ? cash::Movimento::Sangria : cash::Movimento::Suprimento,
            *Decimal::parse(QStringLiteral("%1.%2").arg(1 + i % 50).arg(i % 100, 2, 10, QLatin1Char('0'))),
            sangria ? QString() : QStringLiteral("DINHEIRO"));
        latencias << QString::number(t.nsecsElapsed() / 1e6, 'f', 2);
        if (r != cash::ResultadoMovimento::Registrado) {
            std::fprintf(stderr, "movimento %d: %s\n", i, qPrintable(prompts.texts().join(QStringLiteral(" / "))));
            return 2;
        }
        ++feitos;
    }
    // Whatever the server did not take during the run goes now, as the 65-second check would.
    const auto fim = cash::LivroCaixaServidor(local, servidor).enviarPendentes();
    std::printf("FEITOS %d PENDENTES %d LATENCIAS %s\n", feitos, fim.pendentes, qPrintable(latencias.join(QLatin1Char(','))));
    std::fflush(stdout);
    return fim.erro.isEmpty() ? 0 : 5;
}
