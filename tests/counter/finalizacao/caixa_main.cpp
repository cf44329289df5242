// A checkout process for the crash test: rings up a sale (with --novo) or takes up the coupon left
// open, and presses "Confirmar"; with --parar it kills itself (SIGKILL) right after that step.
// Preloaded with the durable-step counter, it is killed after any write instead. With --cancelar
// the open coupon is given up (F4 and its password) instead of sold. With --cartao the sale is paid
// by card through the TEF program of --pasta: the charge is started (or, after a restart, taken up
// from the payment journal) and waited for; --parar COBRANCA kills it right after the charge was
// committed, --parar APROVADA right after its approval was taken.
#include "../../fiscal/nfce/apoio.h"

#include "counter/cancelamento.h"
#include "counter/entradaproduto.h"
#include "counter/finalizacao/finalizacao.h"
#include "data/contexto.h"
#include "data/firebird.h"
#include "data/modulo.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/nfce/consultas.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/webservice.h"
#include "fiscal/numeracao.h"
#include "lookups/catalogo.h"
#include "payments/cobrancatef.h"
#include "platform/inifile.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace valdoria;
using namespace valdoria::fiscal::nfce;

// Exit codes: 3 when the database does not open, 4 when the item cannot be registered, 5 when the
// certificate does not load, 6 when the card charge cannot start, 7 when the charge ends neither
// approved nor waiting, and 2 when the sale or the cancel does not complete. 0 means done, or no
// open coupon and no --novo.
int main(int argc, char** argv)
{
    // Must be set before QApplication is built, so the process runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QString templates = qEnvironmentVariable("VALDORIA_TEMPLATES");
    if (!templates.isEmpty())
        data::FirebirdRoot::use(templates + QStringLiteral("/firebird"));
    QApplication app(argc, argv);
    QCommandLineParser p;
    // These options take a value. The four added after them are plain flags.
    for (const char* o : {"banco", "ini", "pasta", "parar", "porta", "ca", "pfx", "senha"})
        p.addOption({QString::fromLatin1(o), QString(), QStringLiteral("valor")});
    p.addOption({QStringLiteral("novo"), QString()});
    p.addOption({QStringLiteral("fiscal"), QString()});
    p.addOption({QStringLiteral("cancelar"), QString()});
    p.addOption({QStringLiteral("cartao"), QString()});
    p.process(app);
    const bool fiscal = p.isSet(QStringLiteral("fiscal"));

    IniFile ini(p.value(QStringLiteral("ini")));
    data::TfrmModulo modulo(ini);
    data::ConnectionSettings conexao;
    conexao.database = p.value(QStringLiteral("banco"));
    if (!modulo.conexao().open(conexao).isEmpty())
        return 3;
    modulo.tbAliquota().preencherPadrao();
    data::Contexto ctx;
    // The base sale from the test support supplies the company here and the sale configuration
    // given to finalization.
    const Venda base = teste::vendaBase();
    ctx.Empresa = base.empresa;
    ctx.OperadorCodigo = 1;
    ctx.OperadorNome = QStringLiteral("OPERADOR DEMO");
    ctx.ConfigPDV.PERMITIR_PROD_SEM_ESTOQUE = true;
    ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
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
    auth::TentativasSenha tentativas(auth::JanelaSenha::Supervisor, relogio, p.value(QStringLiteral("pasta")) + QStringLiteral("/ValdoriaPDV.log"));
    counter::SemIdentificacaoConsumidor semIdentificacao;
    counter::SessaoVenda sessao(counter::ServicosVenda{ctx, modulo, prompts, ecf, estadoEcf, numeracao, tentativas, semIdentificacao, 4, 0},
                                counter::GanchosVenda{});
    lookups::CatalogoProdutos produtos(modulo.conexao());
    counter::EntradaProduto entrada(sessao, produtos);

    // A coupon left open by a killed run is rebuilt from what was stored. Without one, only --novo
    // starts a new sale.
    if (const auto pendente = sessao.cupomPendente())
        sessao.reconstruir(*pendente);
    else if (!p.isSet(QStringLiteral("novo")))
        return 0;
    // A coupon left open before its item was stored gets the item the cashier would type again.
    if (sessao.estado().QuantidadeItens == 0
        && entrada.produtoEnter(QStringLiteral("3*7899912000023")) != counter::EntradaProduto::Resultado::Registrado)
        return 4;

    // F4 on the open coupon, its password given: the coupon is given up instead of sold.
    if (p.isSet(QStringLiteral("cancelar"))) {
        counter::CancelamentoVenda cancelamento(sessao);
        cancelamento.Cancela_cupom_aberto();
        // The exit is 2 while the coupon is still open after the cancel, and 0 once it has been
        // given up.
        return sessao.estado().CupomAberto ? 2 : 0;
    }

    // Names the step to die at. Every durable step reported by finalization is compared against
    // it.
    const QString parar = p.value(QStringLiteral("parar"));
    std::unique_ptr<CertificadoA1> cert;
    ValidadorEsquema validador;
    ValidadorMensagens mensagens;
    std::unique_ptr<ClienteWebService> cliente;
    std::unique_ptr<SefazNFCe> sefaz;
    std::unique_ptr<EmissorNFCe> emissor;
    EstadoContingencia contingencia;
    counter::ServicosFinalizacao servicos{sessao, memo, impressora, {}, base.config, fiscal, {}, {}, {}};
    // Loads the certificate and points each service at the local port over HTTPS, trusting the
    // given CA bundle and timing out after 4 s.
    if (fiscal) {
        auto carregado = CertificadoA1::carregar(p.value(QStringLiteral("pfx")), p.value(QStringLiteral("senha")));
        if (!carregado)
            return 5;
        cert = std::make_unique<CertificadoA1>(std::move(*carregado));
        ConfiguracaoWebService c;
        c.uf = QStringLiteral("RS");
        c.ambiente = Ambiente::Homologacao;
        c.timeoutMs = 4000;
        c.caBundle = p.value(QStringLiteral("ca"));
        // One URL per service, built from the Servico index and nomeServico, all on the same port.
        for (int i = 0; i < 6; ++i)
            c.urls[i] = QStringLiteral("https://127.0.0.1:%1/ws/%2").arg(p.value(QStringLiteral("porta"))).arg(nomeServico(Servico(i)));
        // Zero waits make the return be asked for at once, with no pause between tries.
        c.aguardarRetornoMs = 0;
        c.intervaloRetornoMs = 0;
        cliente = std::make_unique<ClienteWebService>(c, *cert);
        sefaz = std::make_unique<SefazNFCe>(*cliente, mensagens);
        emissor = std::make_unique<EmissorNFCe>(EmissorNFCe::Colaboradores{
            modulo.conexao(), prompts, numeracao, *cert, validador, sefaz.get(), consultasDoBanco(modulo.conexao()),
            p.value(QStringLiteral("pasta")) + QStringLiteral("/nfce"), p.value(QStringLiteral("pasta")) + QStringLiteral("/ValdoriaPDV.log")});
        // Hands back the last emitted NFC-e only when Emite_NFCe succeeds. Otherwise it returns
        // nullopt.
        servicos.emitirNFCe = [&](PedidoNFCe& pedido) -> std::optional<NFCeEmitida> {
            if (!emissor->Emite_NFCe(pedido, contingencia))
                return std::nullopt;
            return emissor->ultima();
        };
    }
    // SIGKILL cannot be caught, so nothing is flushed or cleaned up. The next run must recover
    // from exactly what was durable at that step.
    servicos.passo = [&](const QString& passo) {
        if (passo == parar)
            ::kill(::getpid(), SIGKILL);
    };
    counter::DialogosFinalizacao dialogos;
    // Answers the dialogs with no user present: NFC-e when --fiscal is set, otherwise a printed
    // receipt, and the detailed DANFE.
    dialogos.escolherFinalizacao = [fiscal](bool) {
        return std::optional(fiscal ? counter::ModoFinalizacao::EnviarNFCe : counter::ModoFinalizacao::ImprimirRecibo);
    };
    dialogos.escolherDanfe = [](const QString&, bool) { return counter::EscolhaDanfe{QStringLiteral("DETALHADO"), {}}; };
    counter::FinalizacaoVenda finalizacao(std::move(servicos), std::move(dialogos));

    // The default closing is cash, 30.00 paid against the coupon total. For example, a 21.00 total
    // gives 9.00 change.
    counter::FechamentoVenda f;
    f.totalPagar = sessao.estado().TotalCupom;
    f.totalizador = *Decimal::parse(QStringLiteral("30.00"));
    f.troco = f.totalizador - f.totalPagar;
    f.linhas[0] = {QStringLiteral("DINHEIRO"), 0, f.totalizador};
    f.valores.FormaPagamento1 = QStringLiteral("DINHEIRO");
    if (p.isSet(QStringLiteral("cartao"))) {
        const QString cartao = QStringLiteral("CARTÃO DE DÉBITO");
        payments::CobrancasTEF tef(modulo.conexao(), payments::ProgramaTEF(p.value(QStringLiteral("pasta"))),
                                   [] { return QDateTime::currentDateTime(); });
        const QString cupom = sessao.numeroCupomAberto();
        // As at start-up: the journal settled, then the TEF program started.
        tef.reconciliar(cupom);
        tef.programa().iniciar();
        std::optional<payments::PagamentoDiario> cobranca;
        // The last journal entry for this coupon that is not Divergente is taken up. A restart
        // therefore waits on the charge already made instead of charging again.
        for (const auto& j : tef.diario().doCupom(cupom))
            if (j.estado != payments::EstadoPagamento::Divergente)
                cobranca = j;
        if (!cobranca) {
            // Starts a charge on row 1 of the debit form for the full amount due. On failure, the
            // error is printed and the run exits with 6.
            auto r = tef.iniciar(cupom, 1, cartao, f.totalPagar);
            if (!r) {
                fprintf(stderr, "cobranca falhou: %s\n", qPrintable(r.erro));
                return 6;
            }
            cobranca = *r;
            // Dies right after the charge is committed to the journal, before any wait.
            if (parar == QLatin1String("COBRANCA"))
                ::kill(::getpid(), SIGKILL);
        }
        // Polls every 200 ms until the charge is approved. An entry already Recebido skips the
        // loop, and any state other than approved or waiting ends the run with 7.
        while (cobranca->estado != payments::EstadoPagamento::Recebido) {
            const auto r = tef.verificar(*cobranca);
            if (r.situacao == payments::SituacaoCobranca::Aprovada)
                break;
            if (r.situacao != payments::SituacaoCobranca::Aguardando)
                return 7;
            QThread::msleep(200);
        }
        if (parar == QLatin1String("APROVADA"))
            ::kill(::getpid(), SIGKILL);
        // Rewrites the closing as one debit line, form index 2, for exactly the amount due, with
        // no change and one card counted. TEF is switched on and the debit form listed so that
        // finalization treats the line as a card payment.
        ctx.ConfigPDV.TEF_PAYGO = true;
        ctx.Formas.FormasCartaoDebito = {cartao};
        f.totalizador = f.totalPagar;
        f.troco = Decimal();
        f.linhas[0] = {cartao, 2, f.totalPagar};
        f.valores.FormaPagamento1 = cartao;
        f.valores.ValorCartao = f.totalPagar;
        f.valores.QuantidadeCartoes = 1;
    }
    // Only a Concluida result counts as success. Any other result falls through and exits with 2.
    if (finalizacao.confirmar(f) == counter::ResultadoFinalizacao::Concluida)
        return 0;
    // What the operator would have been told, for the test's log.
    fprintf(stderr, "finalizacao falhou: %s | %s\n", qPrintable(prompts.texts().join(QStringLiteral(" / ")).replace(QStringLiteral("\r\n"), QStringLiteral(" "))),
            qPrintable(sessao.display().atual().texto));
    return 2;
}
