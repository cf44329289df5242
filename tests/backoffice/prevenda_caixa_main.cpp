// A checkout process for the pre-sale crash test, on a local database of its own and the test
// run's back-office server (password in VALDORIA_DB_SENHA):
//   --reservar CODIGO   claims the pre-sale and kills itself (SIGKILL) before any coupon opens;
//   --vender CODIGO     imports the pre-sale into a coupon, loses the server (its connection is
//                       closed, as when the server stops) and sells it for cash; --parar STEP
//                       kills it right after that step of the finalisation;
//   (neither)           the start-up: queued closes applied, leftover claims released.
#include "../fiscal/nfce/apoio.h"

#include "backoffice/pendencias.h"
#include "backoffice/reservas.h"
#include "counter/cancelamento.h"
#include "counter/finalizacao/finalizacao.h"
#include "data/contexto.h"
#include "data/firebird.h"
#include "data/modulo.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/numeracao.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "presales/importacao.h"
#include "presales/prevendas.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace valdoria;

int main(int argc, char** argv)
{
    // Offscreen platform lets the QApplication and the widget code start with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Only a non-empty VALDORIA_TEMPLATES repoints the Firebird root to its firebird subfolder.
    const QString templates = qEnvironmentVariable("VALDORIA_TEMPLATES");
    if (!templates.isEmpty())
        data::FirebirdRoot::use(templates + QStringLiteral("/firebird"));
    QApplication app(argc, argv);
    QCommandLineParser p;
    // Every option is registered with a value, so --reservar, --vender and --parar each take their
    // argument.
    for (const char* o : {"banco", "ini", "pasta", "servidor", "reservar", "vender", "parar"})
        p.addOption({QString::fromLatin1(o), QString(), QStringLiteral("valor")});
    p.process(app);

    IniFile ini(p.value(QStringLiteral("ini")));
    data::TfrmModulo modulo(ini);
    data::ConnectionSettings local;
    local.database = p.value(QStringLiteral("banco"));
    // Either connection failing exits with 3; open returns an error text, empty meaning success.
    if (!modulo.conexao().open(local).isEmpty())
        return 3;
    if (!modulo.Conexao_Servidor()
             .open({p.value(QStringLiteral("servidor")), QStringLiteral("SYSDBA"), qEnvironmentVariable("VALDORIA_DB_SENHA")})
             .isEmpty())
        return 3;
    // Series 001 both owns the claims made on the server and is ctx.SerieECF, so the start-up run
    // under the same series finds those claims.
    const QString caixa = QStringLiteral("001");
    backoffice::Reservas reservas(modulo.Conexao_Servidor(), caixa);

    if (p.isSet(QStringLiteral("reservar"))) {
        // A refused claim exits with 4; a granted one ends in SIGKILL, leaving the claim on the
        // server with no coupon opened.
        if (!reservas.reservar(presales::PreVendas::Tabela, p.value(QStringLiteral("reservar"))).ok())
            return 4;
        ::kill(::getpid(), SIGKILL);
    }
    // With no --vender the run is the start-up: a negative count from arrumarNaPartida means
    // failure, with erro filled, and exits with 5.
    if (!p.isSet(QStringLiteral("vender"))) {
        QString erro;
        const int liberadas = backoffice::Pendencias(modulo.conexao(), modulo.Conexao_Servidor(), caixa).arrumarNaPartida(&erro);
        if (liberadas < 0) {
            fprintf(stderr, "partida: %s\n", qPrintable(erro));
            return 5;
        }
        return 0;
    }

    modulo.tbAliquota().preencherPadrao();
    data::Contexto ctx;
    const fiscal::nfce::Venda base = fiscal::nfce::teste::vendaBase();
    ctx.Empresa = base.empresa;
    ctx.SerieECF = caixa;
    ctx.OperadorCodigo = 1;
    ctx.OperadorNome = QStringLiteral("OPERADOR DEMO");
    ctx.ConfigPDV.PERMITIR_PROD_SEM_ESTOQUE = true;
    ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    ctx.ServidorOnline = true;
    ScriptedPrompts prompts;
    fiscal::MemoCupom memo;
    fiscal::ConfiguracaoImpressora pdf;
    pdf.impressora = p.value(QStringLiteral("pasta")) + QStringLiteral("/recibo.pdf");
    fiscal::ImpressoraRecibo impressora(pdf);
    fiscal::NumeracaoFiscal numeracao(p.value(QStringLiteral("ini")));
    fiscal::EstadoVendaEcf estadoEcf;
    fiscal::Ecf ecf(fiscal::ContextoEcf{memo, impressora, numeracao, modulo.conexao(), prompts, estadoEcf, ctx.Empresa,
                                        1, ctx.OperadorNome, {}, [] { return QDateTime::currentDateTime(); }, {}});
    auth::RelogioSistema relogio;
    auth::TentativasSenha tentativas(auth::JanelaSenha::Supervisor, relogio,
                                     p.value(QStringLiteral("pasta")) + QStringLiteral("/ValdoriaPDV.log"));
    counter::SemIdentificacaoConsumidor semIdentificacao;
    counter::SessaoVenda sessao(
        counter::ServicosVenda{ctx, modulo, prompts, ecf, estadoEcf, numeracao, tentativas, semIdentificacao, 4, 0},
        counter::GanchosVenda{});
    counter::CancelamentoVenda cancelamento(sessao);

    presales::PreVendas preVendas(modulo.Conexao_Servidor(), modulo.conexao(), reservas);
    const QString codigo = p.value(QStringLiteral("vender"));
    // The list and the items must both load and the code must be in the list, otherwise exit 6.
    const auto lista = preVendas.listar();
    const auto itens = preVendas.itens(codigo);
    if (!lista || !itens)
        return 6;
    const auto pv = std::find_if(lista->begin(), lista->end(), [&](const presales::PreVenda& x) { return x.codigo == codigo; });
    if (pv == lista->end())
        return 6;
    // The callback cancels the open coupon through CancelamentoVenda; an import failure prints the
    // collected prompts and exits with 7.
    presales::ImportacaoPreVenda importacao(sessao, preVendas, prompts, [&] { cancelamento.Cancela_cupom_aberto(); });
    if (!importacao.importar(*pv, *itens)) {
        fprintf(stderr, "importacao: %s\n", qPrintable(prompts.texts().join(QStringLiteral(" / "))));
        return 7;
    }

    // The server stops between the import and the recording.
    modulo.Conexao_Servidor().close();

    // Without --parar this is empty, so only a step reported with an empty name would stop the
    // process.
    const QString parar = p.value(QStringLiteral("parar"));
    counter::ServicosFinalizacao servicos{sessao, memo, impressora, {}, base.config, false, {}, {}, {}};
    // Each step name the finalisation reports is compared with --parar; on a match the process
    // kills itself at once, keeping that step's effects and nothing after.
    servicos.passo = [&](const QString& passo) {
        if (passo == parar)
            ::kill(::getpid(), SIGKILL);
    };
    counter::DialogosFinalizacao dialogos;
    // The finalisation dialog always picks printing a receipt, so no operator choice is needed.
    dialogos.escolherFinalizacao = [](bool) { return std::optional(counter::ModoFinalizacao::ImprimirRecibo); };
    counter::FinalizacaoVenda finalizacao(std::move(servicos), std::move(dialogos));
    counter::FechamentoVenda f;
    // Amount owed is the coupon total less the pre-sale's discount plus its surcharge; with a
    // 25.47 coupon and neither, all 25.47 goes in the single cash line.
    f.totalPagar = sessao.estado().TotalCupom - pv->desconto + pv->acrescimo;
    f.totalizador = f.totalPagar;
    f.linhas[0] = {QStringLiteral("DINHEIRO"), 0, f.totalizador};
    f.valores.FormaPagamento1 = QStringLiteral("DINHEIRO");
    f.desconto = pv->desconto;
    // Only Concluida exits with 0; any other result prints the prompts and exits with 2.
    if (finalizacao.confirmar(f) == counter::ResultadoFinalizacao::Concluida)
        return 0;
    fprintf(stderr, "finalizacao falhou: %s\n", qPrintable(prompts.texts().join(QStringLiteral(" / "))));
    return 2;
}
