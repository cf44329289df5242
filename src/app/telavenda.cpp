/*
 * Builds the sales screen. TelaVenda extends counter::TFrmVenda and, through the private base
 * RecursosVenda, owns the fiscal state, numbering, receipt printer, NFC-e client, ECF layer and
 * customer lookup that the screen's services hold references to. The constructor binds popup-menu
 * actions to handlers by their exact text, and hooks up the cancellation, contingency bar, closing
 * panel and fuel-station pieces. The main menu stays disabled until the screen is destroyed. Most
 * handlers refuse while a coupon is open, make sure the server is connected, apply pending
 * back-office closes and run a modal screen. For an imported document they then trigger "Fechar
 * Cupom".
 */
#include "telavenda.h"

#include "auth/tfrmsenha.h"
#include "backoffice/pendencias.h"
#include "payments/tfrmcomprovantes.h"
#include "presales/importacao.h"
#include "presales/tfrmpre_venda.h"
#include "mesas/importacao.h"
#include "mesas/tfrmmesas.h"
#include "serviceorders/importacao.h"
#include "serviceorders/tfrmos.h"
#include "manufacturing/tfrmfabricacao.h"
#include "fiscal/codigos.h"
#include "receivables/relatorioecf.h"
#include "receivables/telas.h"
#include "auth/tfrmsenha_supervisor.h"
#include "cash/caixa.h"
#include "cash/telas.h"
#include "counter/barracontingencia.h"
#include "counter/cancelamentotela.h"
#include "counter/finalizacao/pnfechamento.h"
#include "counter/linhamensagem.h"
#include "counter/tfrmvenda.h"
#include "data/statusnfce.h"
#include "fiscal/ead.h"
#include "fuel/painelabastecimento.h"
#include "fuel/vendaabastecimento.h"
#include "customers/tfrmcliente_consulta.h"
#include "customers/tfrmidentifica.h"
#include "cuponsvenda.h"
#include "fiscal/cupons/cupons.h"
#include "gerencianfce.h"
#include "nfcevenda.h"
#include "servicos.h"
#include "fiscal/ecf.h"
#include "fiscal/nfce/consultas.h"
#include "fiscal/impressao.h"
#include "fiscal/numeracao.h"
#include "platform/prompts.h"
#include "tfrmprincipal.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPrinterInfo>
#include <QSqlQuery>
#include <QTimer>

namespace valdoria::app {

namespace {

// The file picker behind the one-argument criarTelaVenda. assinarArquivo asks it for a path and
// treats an empty answer as cancelled.
class DialogoArquivo final : public EscolhaArquivo {
public:
    QString abrir(const QString& titulo, const QString& filtro) override
    {
        // Over whichever screen asked, so that the keys come back to it when the dialog closes.
        return QFileDialog::getOpenFileName(QApplication::activeModalWidget(), titulo, {}, filtro);
    }
};

// "Identificação do Consumidor" over the sales screen when a coupon opens.
class IdentificacaoNaAbertura final : public counter::JanelaIdentificacaoConsumidor {
public:
    // Keeps references only. In RecursosVenda, clientes and estadoClientes are declared before
    // identificacao, so they are built before it and destroyed after it.
    IdentificacaoNaAbertura(customers::ClientesLocais& clientes, customers::EstadoClientes& estado, Prompts& prompts,
                            const data::Contexto& ctx)
        : clientes_(clientes), estado_(estado), prompts_(prompts), ctx_(ctx)
    {
    }

    // Set by TelaVenda's constructor once the screen exists. A window opened before that gets no
    // parent.
    QWidget* tela = nullptr;   // the sales screen the window opens over, once it exists

    // The dialog fills `lida` while exec blocks. Its fields are then copied in the member order of
    // counter::IdentificacaoConsumidor, which the braced list must follow.
    void identificarConsumidor(counter::IdentificacaoConsumidor& consumidor) override
    {
        const bool telaCheia = ctx_.ConfigPDV.AJUSTAR_RESOLUCAO;
        // The PIN-pad CPF request needs the TEF program.
        const QString pastaTef = ctx_.ConfigPDV.TEF_PAYGO ? ctx_.PastaSistema : QString();
        customers::IdentificacaoConsumidor lida;
        customers::TfrmIdentifica janela(clientes_, estado_, lida, prompts_,
                                         customers::consultaClientePadrao(clientes_, estado_, telaCheia, tela),
                                         pastaTef, tela);
        janela.exec();
        consumidor = {lida.codigo, lida.cpf, lida.rg, lida.nome, lida.endereco, lida.bairro, lida.cidade, lida.uf,
                      lida.cep, lida.email, lida.cod_municipio_ibge};
    }

private:
    customers::ClientesLocais& clientes_;
    customers::EstadoClientes& estado_;
    Prompts& prompts_;
    const data::Contexto& ctx_;
};

// What the sales screen works with that lives exactly as long as the screen: the sale state the
// fiscal layer reads, the numbering, the receipt printer and the fiscal layer itself. Kept in a
// base class so that it is built before the screen and destroyed after it.
struct RecursosVenda {
    // Members are built in declaration order (estadoEcf, numeracao, impressora, nfce, ecf,
    // clientes, estadoClientes, identificacao), not in the order written here. So ecf receives
    // impressora, numeracao and estadoEcf already built, and the cancellation lambda finds nfce
    // constructed.
    explicit RecursosVenda(Tfrmprincipal& principal)
        : numeracao(QDir(principal.contexto().PastaSistema).filePath(QStringLiteral("ValdoriaPDV.ini"))),
          impressora(fiscal::ConfiguracaoImpressora::ler(principal.ini())),
          nfce(principal),
          ecf(fiscal::ContextoEcf{principal.MemoCupom, impressora, numeracao, principal.modulo().conexao(),
                                  principal.prompts(), estadoEcf, principal.contexto().Empresa,
                                  principal.contexto().OperadorCodigo, principal.contexto().OperadorNome,
                                  [this](const QString& codigoCupom) {
                                      // A coupon cancelled through the ECF layer is handed to the
                                      // NFC-e cancellation.
                                      return nfce.cancelamento().Cancela_Documento_Fiscal(codigoCupom);
                                  }}),
          clientes(principal.modulo().conexao()),
          identificacao(clientes, estadoClientes, principal.prompts(), principal.contexto())
    {
        // These pointers refer to members of this same object, so they stay valid for as long as
        // nfce does.
        auto& recibo = nfce.cancelamento().recibo;
        recibo.ecf = &ecf;
        recibo.estadoEcf = &estadoEcf;
        recibo.empresa = &principal.contexto().Empresa;
        recibo.operadorCodigo = principal.contexto().OperadorCodigo;
        recibo.operadorNome = principal.contexto().OperadorNome;
        // The DANFE's logo heads every receipt; a picture that does not load leaves the receipt
        // without one.
        if (QImage logo; !principal.modulo().configuracaoNFCe().LogoMarca.isEmpty()
                         && logo.load(principal.modulo().configuracaoNFCe().LogoMarca))
            impressora.setLogo(logo);
        // The newest CUPOM code seeds the ECF state. If the query fails or the table is empty,
        // ultimoCupom keeps its default.
        QSqlQuery q(principal.modulo().conexao().handle());
        if (q.exec(QStringLiteral("Select First 1 CODIGO from CUPOM Order By Codigo Desc")) && q.next())
            estadoEcf.ultimoCupom = q.value(0).toString();
    }

    fiscal::EstadoVendaEcf estadoEcf;
    fiscal::NumeracaoFiscal numeracao;
    fiscal::ImpressoraRecibo impressora;
    NFCeVenda nfce;
    fiscal::Ecf ecf;
    customers::ClientesLocais clientes;
    // Outlives every customer window of the run: once a consumer dialog has used the lookup,
    // choosing a row there closes it at once.
    customers::EstadoClientes estadoClientes;
    IdentificacaoNaAbertura identificacao;
};

// RecursosVenda is listed first, so it is built before TFrmVenda and destroyed after it. This is
// what lets the ServicosVenda passed to TFrmVenda refer to ecf, estadoEcf and numeracao. The
// private inheritance keeps these resources out of sight of callers.
class TelaVenda : private RecursosVenda, public counter::TFrmVenda {
public:
    // ganchos(principal) runs while the bases are being built. It only stores lambdas capturing
    // this and principal, which reach sessao() later, when they are called.
    TelaVenda(Tfrmprincipal& principal, std::unique_ptr<EscolhaArquivo> escolha)
        : RecursosVenda(principal),
          counter::TFrmVenda(
              counter::ServicosVenda{principal.contexto(), principal.modulo(), principal.prompts(), ecf, estadoEcf,
                                     numeracao, principal.tentativasSenha().supervisor, identificacao,
                                     principal.BalancaTamanhoCodigo,
                                     principal.BalancaModelo},
              ganchos(principal), &principal),
          principal_(principal), escolha_(std::move(escolha))
    {
        // escolha must not be null: assinarArquivo calls through it without checking.
        Q_ASSERT(escolha_);
        // The main window's menu stays off for the screen's whole life; the destructor turns it
        // back on.
        principal_.habilitarMenu(false);
        if (principal_.BalancaModelo != 0)
            mostrarBalanca(principal_.balancaAtiva());
        // A certificate that cannot sign this company's documents is said at once, where its end
        // of validity is shown.
        if (const QString problema = nfce.problemaCertificado(principal_.contexto().Empresa.CNPJ,
                                                              QDateTime::currentDateTime());
            !problema.isEmpty())
            mostrarValidadeCertificado(QStringLiteral("Certificado digital ") + problema);
        else if (const auto validade = nfce.validadeCertificado())
            mostrarValidadeCertificado(textoValidadeCertificado(*validade, QDate::currentDate()));
        // The list of printers is filled from the system's printers, with the configured receipt
        // printer passed along.
        listarImpressoras(QPrinterInfo::availablePrinterNames(), impressora.configuracao().impressora);
        // The main window's message line now draws on this screen. The destructor clears it so
        // that no call reaches a destroyed screen.
        principal_.setLinhaMensagem([this](const QString& texto, const QColor& cor, int icone) {
            Imprime_display(texto, cor, icone);
        });
        principal_.carregarPainelEmail();
        // Set only now: before this point the consumer window would have no screen to open over.
        identificacao.tela = this;
        ligarMenuCaixa();
        ligarNFCe();
        ligarAssinatura();
        ligarAcao(QStringLiteral("Consulta de Clientes"), [this] { consultarClientes(); });
        ligarAcao(QStringLiteral("Trocar Operador"), [this] { trocarOperador(); });
        ligarAcao(QStringLiteral("Pré-vendas"), [this] { menu_PrevendaClick(); });
        ligarAcao(QStringLiteral("Mesas/Comandas"), [this] { menu_mesaClick(); });
        ligarAcao(QStringLiteral("Ordem de Serviço"), [this] { Menu_osClick(); });
        ligarAcao(QStringLiteral("Fabricação"), [this] { Fabricao1Click(); });
        // When a coupon is cancelled, the cancellation calls back here, so that a service order
        // behind the coupon is cancelled on the server.
        cancelamento().cancelamento().ganchos().cancelarOrdemServico = [this] { cancelarOrdemServico(); };
        ligarAcao(QStringLiteral("Recebimento"), [this] { Recebimento1Click(); });
        // At start-up the claims left by this checkout are settled. Later calls use
        // aplicarPendencias instead.
        arrumarDocumentosDoServidor();
        ligarAcao(QStringLiteral("NFC-e: Gerenciamento"), [this] { gerenciarNFCe(false); });
        ligarAcao(QStringLiteral("Comprovantes PIX e TEF"), [this] { abrirComprovantes(); });
        // The label with documents waiting opens the screen and sends them at once.
        contingencia().abrirGerenciamento = [this] { gerenciarNFCe(true); };
        ligarPosto();
        ligarCupons();
    }

    // Undoes the two changes the constructor made to the main window. After this body, the
    // members, then TFrmVenda, and last RecursosVenda are destroyed.
    ~TelaVenda() override
    {
        principal_.setLinhaMensagem({});
        principal_.habilitarMenu(true);
    }

private:
    // Every action of the popup menu whose text matches exactly is connected. A text with no match
    // connects nothing, and a second call for the same text connects twice. The context `this`
    // drops the connections with the screen.
    void ligarAcao(const QString& texto, std::function<void()> fazer)
    {
        for (QAction* a : pop_principal()->actions())
            if (a->text() == texto)
                connect(a, &QAction::triggered, this, fazer);
    }

    // Closes of back-office documents still owed by recorded sales go to the server; at start-up
    // this checkout's leftover claims go as well.
    void arrumarDocumentosDoServidor()
    {
        // Offline, nothing is sent; a fresh Pendencias is built for the call.
        if (!principal_.contexto().ServidorOnline)
            return;
        backoffice::Pendencias(principal_.modulo().conexao(), principal_.modulo().Conexao_Servidor(),
                               principal_.contexto().SerieECF)
            .arrumarNaPartida();
    }

    void aplicarPendencias()
    {
        // Used before each importer reads the server and after a reconnection, and skipped while
        // offline.
        if (!principal_.contexto().ServidorOnline)
            return;
        backoffice::Pendencias(principal_.modulo().conexao(), principal_.modulo().Conexao_Servidor(),
                               principal_.contexto().SerieECF)
            .aplicar();
    }

    // F9: a pre-sale of the back office concluded here becomes the open coupon and the closing
    // panel opens with its discount or surcharge.
    void menu_PrevendaClick()
    {
        // Importing into an open coupon is refused with a brief red message.
        if (sessao().estado().CupomAberto) {
            sessao().display().breve(QStringLiteral("Venda Aberta!"), counter::Cor::Vermelho, counter::IconeErro, 300);
            return;
        }
        data::Contexto& ctx = principal_.contexto();
        // The loop retries the connection until it succeeds or the operator answers no.
        while (!ctx.ServidorOnline && !principal_.ConectarServidor(false)) {
            if (!principal_.prompts().question(
                    QStringLiteral("Não foi possível conectar com o banco de dados do servidor!\rDeseja tentar outra vez?"),
                    QStringLiteral("Erro"), PromptIcon::Error))
                return;
        }
        // Pending closes go to the server before the pre-sale list is read, and the previous
        // document's origin is cleared.
        aplicarPendencias();
        sessao().estado().limparOrigem();
        backoffice::Reservas reservas(principal_.modulo().Conexao_Servidor(), ctx.SerieECF);
        presales::PreVendas preVendas(principal_.modulo().Conexao_Servidor(), principal_.modulo().conexao(), reservas);
        presales::TfrmPre_Venda tela(
            preVendas, principal_.prompts(),
            [this] { return sessao().ganchos().supervisorAutorizou && sessao().ganchos().supervisorAutorizou(); },
            {ctx.DocumentoECF == QLatin1String("NFCE") && ctx.CertificadoConfigurado, ctx.ConfigPDV.AJUSTAR_RESOLUCAO},
            this);
        tela.exec();
        if (!tela.concluida())
            return;
        presales::ImportacaoPreVenda importacao(sessao(), preVendas, principal_.prompts(),
                                                [this] { sessao().ganchos().cancelarCupom(); });
        // A failed import leaves the screen as it was, without opening the closing panel.
        if (!importacao.importar(tela.concluida()->preVenda, tela.concluida()->itens))
            return;
        // Triggering "Fechar Cupom" opens the closing panel for the imported coupon.
        for (QAction* a : pop_principal()->actions())
            if (a->text() == QLatin1String("Fechar Cupom"))
                a->trigger();
    }

    // The server connection for an importer screen: tried again while the operator asks.
    bool servidorParaImportar(const QString& pergunta)
    {
        // Returns true at once when already online. Otherwise `pergunta` is asked after each
        // failed attempt, and a no gives false.
        data::Contexto& ctx = principal_.contexto();
        while (!ctx.ServidorOnline && !principal_.ConectarServidor(false)) {
            if (!principal_.prompts().question(pergunta, QStringLiteral("Erro"), PromptIcon::Error))
                return false;
        }
        return true;
    }

    // Opens the closing panel by triggering each "Fechar Cupom" action in the popup menu.
    void abrirFechamento()
    {
        for (QAction* a : pop_principal()->actions())
            if (a->text() == QLatin1String("Fechar Cupom"))
                a->trigger();
    }

    // "Mesas/Comandas": a table of the back office concluded here becomes the open coupon; once its
    // sale is finalised the screen comes back for the next table.
    void menu_mesaClick()
    {
        if (sessao().estado().CupomAberto) {
            sessao().display().breve(QStringLiteral("Venda Aberta!"), counter::Cor::Vermelho, counter::IconeErro, 300);
            return;
        }
        if (!servidorParaImportar(
                QStringLiteral("Não foi possível conectar o banco de dados do servidor!\rDeseja tentar outra vez?")))
            return;
        aplicarPendencias();
        sessao().estado().limparOrigem();
        data::Contexto& ctx = principal_.contexto();
        backoffice::Reservas reservas(principal_.modulo().Conexao_Servidor(), ctx.SerieECF);
        mesas::Mesas mesas(principal_.modulo().Conexao_Servidor(), reservas);
        mesas::TfrmMesas tela(
            mesas, principal_.prompts(),
            [this](const QString& titulo, const QStringList& linhas) {
                cash::ServicosCaixa s = servicosCaixa();
                return cash::imprimirRelatorioGerencial(s, titulo, linhas);
            },
            ctx.ConfigPDV.AJUSTAR_RESOLUCAO, this);
        tela.exec();
        if (!tela.concluida())
            return;
        mesas::ImportacaoMesa importacao(
            sessao(), mesas, principal_.prompts(),
            [this](int item) { return cancelamento().cancelamento().Cancela_Item(QString::number(item)); },
            [this] { sessao().ganchos().cancelarCupom(); });
        // Only the Fechamento outcome opens the closing panel; any other outcome stays on the
        // sales screen.
        if (importacao.importar(*tela.concluida()) == mesas::ImportacaoMesa::Resultado::Fechamento)
            abrirFechamento();
    }

    // Ctrl+S: a service order of the back office, sold here or cancelled (its coupon issued and
    // cancelled at once); F5 there prints its DAV.
    void Menu_osClick()
    {
        if (sessao().estado().CupomAberto) {
            sessao().display().breve(QStringLiteral("Venda Aberta!"), counter::Cor::Vermelho, counter::IconeErro, 300);
            return;
        }
        if (!servidorParaImportar(
                QStringLiteral("Não foi possível conectar com banco de dados do servidor!\rDeseja tentar outra vez?")))
            return;
        aplicarPendencias();
        sessao().estado().limparOrigem();
        data::Contexto& ctx = principal_.contexto();
        backoffice::Reservas reservas(principal_.modulo().Conexao_Servidor(), ctx.SerieECF);
        serviceorders::OrdensServico ordens(principal_.modulo().Conexao_Servidor(), principal_.modulo().conexao(), reservas);
        serviceorders::ServicosDav dav;
        dav.imprimirGerencial = [this](const QString& titulo, const QStringList& linhas) {
            cash::ServicosCaixa s = servicosCaixa();
            return cash::imprimirRelatorioGerencial(s, titulo, linhas);
        };
        // The DAV counter comes from the local database's procedure.
        dav.proximoContadorDav = [this] { return principal_.modulo().procedimentos().spDav_Codigo(); };
        // The coupon code combines the CNPJ, the series read from the numbering, the document type
        // and the ECF series. The register field is DocumentoECF followed by SerieECF.
        dav.registrarDavLocal = [this](const QString& numero, Decimal valor) {
            const data::Contexto& c = principal_.contexto();
            const fiscal::OrigemCodigo origem{c.Empresa.CNPJ, numeracao.lerSerie(), c.DocumentoECF, c.SerieECF};
            return serviceorders::registrarDavLocal(principal_.modulo().conexao(), numero,
                                                    ecf.EcfNumeroCupom(fiscal::EcfModelo),
                                                    fiscal::codigoCupom(origem, numero), c.DocumentoECF + c.SerieECF, valor,
                                                    QDate::currentDate());
        };
        dav.caixa = ctx.SerieECF;
        // The vehicle flag is on only when RAMO_ATIVIDADE is 2.
        dav.veiculo = ctx.ConfigPDV.RAMO_ATIVIDADE == 2;
        serviceorders::TfrmOS tela(
            ordens, principal_.prompts(),
            [this] { return sessao().ganchos().supervisorAutorizou && sessao().ganchos().supervisorAutorizou(); },
            std::move(dav), ctx.ConfigPDV.AJUSTAR_RESOLUCAO, this);
        tela.exec();
        // When the operator leaves without choosing, nothing is imported.
        if (tela.acao() == serviceorders::TfrmOS::Acao::Nenhuma)
            return;
        serviceorders::ImportacaoOS importacao(sessao(), ordens, principal_.prompts(),
                                               [this] { sessao().ganchos().cancelarCupom(); },
                                               [this](const QString& texto) { sessao().ganchos().janelaMensagem(texto); });
        // A cancellation is carried out by the importer and never opens the closing panel.
        if (tela.acao() == serviceorders::TfrmOS::Acao::Cancelar) {
            importacao.cancelar(tela.ordem());
            return;
        }
        if (importacao.importar(tela.ordem()))
            abrirFechamento();
    }

    // Ctrl+F3: a product made from its ingredients, recorded on the server.
    void Fabricao1Click()
    {
        if (!servidorParaImportar(
                QStringLiteral("Não foi possível conectar com o banco de dados do servidor!\rDeseja tentar outra vez?")))
            return;
        data::Database& servidor = principal_.modulo().Conexao_Servidor();
        manufacturing::Fabricacao fabricacao(servidor, principal_.modulo().conexao());
        manufacturing::TfrmFabricacao tela(
            fabricacao, principal_.prompts(),
            [this, &servidor] {
                lookups::TfrmLoc_Produto_Servidor locator(servidor, principal_.prompts(), QApplication::activeModalWidget());
                locator.exec();
                return locator.RegistroLocalizado();
            },
            [this](const QString& titulo, const QStringList& linhas) {
                cash::ServicosCaixa s = servicosCaixa();
                return cash::imprimirRelatorioGerencial(s, titulo, linhas);
            },
            this);
        tela.exec();
        ed_produto()->setFocus();
    }

    // Ctrl+X: the receipts of the electronic payments, TEF reversals, waiting POS charges.
    void abrirComprovantes()
    {
        const data::Contexto& ctx = principal_.contexto();
        const auto& cfg = ctx.ConfigPDV;
        // Blank lines are printed as a single space, so the memo keeps them as lines.
        payments::ServicosComprovantes s{
            principal_.modulo().conexao(),
            principal_.prompts(),
            ctx.PastaSistema,
            cfg.TEF_PAYGO,
            {cfg.IMPRIME_APENAS_VIA_CLIENTE_TEF, cfg.IMPRIME_APENAS_VIA_ESTAB_TEF, cfg.PERGUNTA_IMPRESSAO_COMPROV_TEF},
            [this](const QStringList& linhas) {
                fiscal::MemoCupom memo;
                for (const QString& l : linhas)
                    memo.adicionar(l.trimmed().isEmpty() ? QStringLiteral(" ") : l);
                return impressora.Imprime_Memo(memo);
            },
            [] { return QDateTime::currentDateTime(); },
            principal_.clientePos(),
            {ctx.Empresa.FANTASIA, ctx.Empresa.CNPJ}};
        payments::TfrmComprovanteTransacoes tela(std::move(s), this);
        tela.exec();
        ed_produto()->setFocus();
    }

    // A coupon of a service order given up: the order is cancelled on the server while still open.
    void cancelarOrdemServico()
    {
        // Only coupons that came from a service order are cancelled on the server. A failure shows
        // the server's own error text.
        const auto& origem = sessao().estado().Origem;
        if (!origem || origem->tipo != backoffice::OrigemVenda::OrdemServico)
            return;
        backoffice::Reservas reservas(principal_.modulo().Conexao_Servidor(), principal_.contexto().SerieECF);
        serviceorders::OrdensServico ordens(principal_.modulo().Conexao_Servidor(), principal_.modulo().conexao(), reservas);
        if (const auto r = ordens.cancelar(origem->chave); !r.ok())
            principal_.prompts().message(QStringLiteral("Não foi possível cancelar a O.S. no servidor!\r") + r.erro,
                                         QStringLiteral("Erro"), PromptIcon::Error);
    }

    // Ctrl+B: the customers' receivables and their payment, on the back-office server.
    void Recebimento1Click()
    {
        data::Contexto& ctx = principal_.contexto();
        while (!ctx.ServidorOnline && !principal_.ConectarServidor(false)) {
            if (!principal_.prompts().question(QStringLiteral("Não foi possível se conectar ao servidor!\rDeseja tentar outra vez?"),
                                               QStringLiteral("Erro"), PromptIcon::Error))
                return;
        }
        // The wait window stays up while the receivables screen is built, and is hidden before it
        // is shown.
        principal_.frmMsg_Operador().mostrar(QStringLiteral("Aguarde! Carregando contas a receber..."));
        receivables::RelatorioEcf relatorio(ecf, principal_.prompts());
        // Card and PIX amounts are charged through the checkout's own channels.
        receivables::CanaisReceber canais{principal_.modulo().conexao(),
                                          ctx.PastaSistema,
                                          ctx.ConfigPDV.TEF_PAYGO,
                                          ctx.ConfigPDV.POS_PAGBANK,
                                          principal_.clientePos(),
                                          ctx.ConfigNumarixConta.configurada,
                                          ctx.ConfigNumarixConta,
                                          {ctx.Empresa.FANTASIA, ctx.Empresa.CNPJ},
                                          [this](const QString& texto) {
                                              fiscal::MemoCupom memo;
                                              // The text is split at "\n" and stray "\r" are
                                              // removed. Blank lines become a single space.
                                              for (const QString& l : texto.split(QLatin1Char('\n')))
                                                  memo.adicionar(l.trimmed().isEmpty() ? QStringLiteral(" ")
                                                                                       : QString(l).remove(QLatin1Char('\r')));
                                              return impressora.Imprime_Memo(memo);
                                          },
                                          [] { return QDateTime::currentDateTime(); }};
        // The register number is SerieECF read as an integer and zero-padded to six digits: "3"
        // gives "000003" and "A1" gives "000000". A blank series gives an empty text.
        const QString caixa = ctx.SerieECF.trimmed().isEmpty()
                                  ? QString()
                                  : QString::number(ctx.SerieECF.toInt()).rightJustified(6, QLatin1Char('0'));
        receivables::ServicosReceber s{principal_.modulo().Conexao_Servidor(),
                                       principal_.prompts(),
                                       relatorio,
                                       [this] { return sessao().ganchos().supervisorAutorizou && sessao().ganchos().supervisorAutorizou(); },
                                       caixa,
                                       ctx.Empresa.NOME,
                                       ctx.ConfigPDV.IMPRIMIR_RECIBO_RECEBER == 1,
                                       canais,
                                       QDate::currentDate(),
                                       [this](const QString& texto) {
                                           // An empty text puts the previous display back.
                                           if (texto.isEmpty())
                                               Imprime_display_anterior();
                                           else
                                               Imprime_display(texto, counter::Cor::Azul, counter::IconeInformacao);
                                       }};
        // What card and PIX receive gets its NFC-e from the sales screen's issuer, where the
        // checkout issues NFC-e.
        receivables::NFCeRecebimento nfceRecebimento({
            principal_.prompts(),
            [this](fiscal::nfce::PedidoNFCe& pedido) -> Resultado<fiscal::nfce::NFCeEmitida> {
                // Without an issuer, the failure carries the certificate's error.
                auto* emissor = nfce.emissor();
                if (!emissor)
                    return Resultado<fiscal::nfce::NFCeEmitida>::falha(nfce.erroCertificado());
                ligarEmissor(*emissor);
                const bool ok = emissor->Emite_NFCe(pedido, contingencia().estado());
                // The contingency bar is re-evaluated after every attempt, successful or not.
                contingencia().reavaliar();
                // Success needs both the issue result and a last document. A failure with no text
                // from the issuer gets a default message.
                if (!ok || !emissor->ultima())
                    return Resultado<fiscal::nfce::NFCeEmitida>::falha(
                        emissor->ultimaFalha().isEmpty() ? QStringLiteral("NFC-e não gerada") : emissor->ultimaFalha());
                return Resultado<fiscal::nfce::NFCeEmitida>::ok(*emissor->ultima());
            },
            [this] {
                const data::Contexto& c = principal_.contexto();
                fiscal::nfce::Venda v;
                v.empresa = c.Empresa;
                v.config = fiscal::nfce::parametrosDe(principal_.modulo().configuracaoNFCe());
                v.config.versaoPrograma = fiscal::nfce::versaoPrograma(QCoreApplication::applicationFilePath());
                v.config.postoCombustivel = c.ConfigPDV.RAMO_ATIVIDADE == 4;
                return v;
            },
            canais.imprimir,
            s.mensagem});
        // Without a configured certificate, s.nfceRecebimento is not set to this object. When it
        // is set, the local nfceRecebimento outlives tela.exec below.
        if (ctx.CertificadoConfigurado)
            s.nfceRecebimento = &nfceRecebimento;
        customers::ClientesServidor clientes(principal_.modulo().Conexao_Servidor());
        receivables::Tfrmcontasreceber tela(s, clientes, this);
        principal_.frmMsg_Operador().esconder();
        if (tela.abriu())
            tela.exec();
        // Whatever happened on the receivables screen, the display returns to the free-register
        // state.
        Imprime_display(QStringLiteral("C A I X A    L I V R E"), counter::Cor::Azul, counter::IconeLivre);
        ed_produto()->setFocus();
    }

    // Ctrl+F2 and the status label: the NFC-e management screen; the label is redrawn afterwards,
    // since documents may have been sent or consulted there.
    void gerenciarNFCe(bool enviarPendentes)
    {
        // Choosing a day on the management screen opens the fiscal coupons of that day over this
        // screen.
        abrirGerenciaNFCe(principal_, nfce, numeracao, enviarPendentes,
                          [this](const QDate& dia) { abrirCuponsFiscais(cupons_, dia, this); }, this);
        contingencia().reavaliar();
        ed_produto()->setFocus();
    }

    // Ctrl+N, Ctrl+M, Ctrl+V, Ctrl+F1 and the ten-second look for coupons the back office did not
    // take. Nothing of the day's coupons while one is being sold.
    void ligarCupons()
    {
        // Wraps an action so that, while a coupon is open, it only flashes "Venda Aberta!".
        // Otherwise it runs and returns focus to the product field.
        auto livre = [this](std::function<void()> fazer) {
            return [this, fazer] {
                if (sessao().estado().CupomAberto) {
                    sessao().display().breve(QStringLiteral("Venda Aberta!"), counter::Cor::Vermelho, counter::IconeErro, 300);
                    return;
                }
                fazer();
                ed_produto()->setFocus();
            };
        };
        ligarAcao(QStringLiteral("Cupons"), livre([this] { abrirCuponsFiscais(cupons_, QDate::currentDate(), this); }));
        ligarAcao(QStringLiteral("Cupons Travados"), livre([this] { abrirTravados(); }));
        ligarAcao(QStringLiteral("Vendas pendentes de envio"), livre([this] {
                      abrirVendasPendentes(cupons_, [this](fiscal::nfce::PedidoNFCe& pedido) { return emitirGuardada(pedido); },
                                           this);
                  }));
        ligarAcao(QStringLiteral("Gerar Arquivo para NFG"), livre([this] { abrirArquivoNFG(cupons_, this); }));
        // With this screen as parent, the timer's events run on the screen's thread. Its interval
        // is 10000 ms, the ten seconds named above.
        travados_.setParent(this);
        travados_.setObjectName(QStringLiteral("tm_travados"));
        travados_.setInterval(10000);
        connect(&travados_, &QTimer::timeout, this, [this] { verificarTravados(); });
        travados_.start();
        // The first look happens as soon as the event loop runs, not ten seconds later.
        QTimer::singleShot(0, this, [this] { verificarTravados(); });
    }

    // A stored sale issued now, with the sales screen's issuer and contingency state.
    bool emitirGuardada(fiscal::nfce::PedidoNFCe& pedido)
    {
        // The same issue path as the closing panel's. A missing issuer is reported to the
        // operator, and the contingency bar is re-evaluated afterwards.
        auto* emissor = nfce.emissor();
        if (!emissor) {
            principal_.prompts().message(QStringLiteral("Não foi possível emitir a NFC-e: ") + nfce.erroCertificado(),
                                         QStringLiteral("Erro"), PromptIcon::Error);
            return false;
        }
        ligarEmissor(*emissor);
        const bool ok = emissor->Emite_NFCe(pedido, contingencia().estado());
        contingencia().reavaliar();
        return ok;
    }

    // Nothing opens when no coupon is stuck. While the dialog runs, travadosAberta_ points to it,
    // and it is reset before the dialog goes out of scope.
    void abrirTravados()
    {
        if (!fiscal::cupons::ListaCupons(principal_.modulo().conexao()).existemTravados())
            return;
        fiscal::cupons::TfrmCupons tela(servicosCupons(cupons_, this), fiscal::cupons::ModoLista::Travados, QDate::currentDate(),
                                        this);
        travadosAberta_ = &tela;
        tela.exec();
        travadosAberta_ = nullptr;
    }

    // The warning follows the table; an open "Cupons Travados" is brought up to date rather than
    // closed under whatever dialog the operator may have on it.
    void verificarTravados()
    {
        const bool existem = fiscal::cupons::ListaCupons(principal_.modulo().conexao()).existemTravados();
        mostrarCuponsTravados(existem);
        // The list is reloaded only while that dialog is the active modal widget, that is, while
        // nothing is open over it.
        if (travadosAberta_ && QApplication::activeModalWidget() == travadosAberta_)
            travadosAberta_->carregar();
    }

    // F7: the customers' credit situation; the choice of a row goes nowhere from here.
    void consultarClientes()
    {
        Imprime_display(QStringLiteral("Consulta Cliente"), counter::Cor::Azul, counter::IconeCliente);
        // The empty callback means choosing a row does nothing.
        customers::TfrmCliente_consulta janela(clientes, estadoClientes, {},
                                               principal_.contexto().ConfigPDV.AJUSTAR_RESOLUCAO, this);
        janela.exec();
        Imprime_display_anterior();
    }

    // Ctrl+O: a new login; what is printed and recorded from now on carries the new operator.
    void trocarOperador()
    {
        // The callback copies the context's operator into the ECF layer and the cancellation
        // receipt, which kept their own copies from construction, and redraws the operator.
        auth::trocarOperador(principal_.acesso(), principal_.prompts(), principal_.tentativasSenha().login, this, [this] {
            const data::Contexto& ctx = principal_.contexto();
            ecf.trocarOperador(ctx.OperadorCodigo, ctx.OperadorNome);
            auto& recibo = nfce.cancelamento().recibo;
            recibo.operadorCodigo = ctx.OperadorCodigo;
            recibo.operadorNome = ctx.OperadorNome;
            mostrarOperador();
        });
        ed_produto()->setFocus();
    }

    // Every hook captures this screen and, where needed, the main window by reference; both
    // outlive the hooks.
    counter::GanchosVenda ganchos(Tfrmprincipal& principal)
    {
        counter::GanchosVenda g;
        // The supervisor's password attempts are counted by the main window, so they are shared
        // across screens.
        g.supervisorAutorizou = [&principal, this] {
            return auth::autorizarSupervisor(principal.acesso(), principal.prompts(),
                                             principal.tentativasSenha().supervisor, principal.Supervisor,
                                             [this](const QString& t, const QColor& c, int i) { Imprime_display(t, c, i); },
                                             this);
        };
        g.janelaMensagem = [&principal](const QString& texto) {
            if (texto.isEmpty())
                principal.frmMsg_Operador().esconder();
            else
                principal.frmMsg_Operador().mostrar(texto);
        };
        // The scale is read by the main window, and its weight is then copied into the sale state.
        g.acionarBalanca = [&principal, this] {
            principal.lerBalanca();
            sessao().estado().BalancaPeso = principal.BalancaPeso;
        };
        // After a reconnection, the closes still owed are sent at once.
        g.reconectarServidor = [&principal, this] {
            principal.reconectarServidorSeCaiu();
            aplicarPendencias();
        };
        g.verificarCaixa = [this] { return verificarCaixa(); };
        // Outside fuel stations (RAMO_ATIVIDADE 4), the tables screen reopens from the event loop,
        // after the current sale's calls have returned.
        g.mesaVendida = [&principal, this] {
            if (principal.contexto().ConfigPDV.RAMO_ATIVIDADE != 4)
                QTimer::singleShot(0, this, [this] { menu_mesaClick(); });
        };
        return g;
    }

    // The closing panel with the NFC-e issue, and the contingency supervision on the same client.
    void ligarNFCe()
    {
        auto& supervisao = contingencia().supervisao();
        supervisao.sefaz = nfce.sefaz();
        supervisao.internetConectada = [] { return InternetConectada(); };
        supervisao.envioAutomatico = principal_.contexto().ConfigPDV.ENVIAR_AUTO_NFCE;
        supervisao.duvidas = nfce.duvidas();
        // While the authority is being talked to, the operator reads each step in the message
        // window and on the message line; the end of the talk takes the window away.
        nfce.aoMudarStatus([this](int status) {
            const QString texto = data::textoStatusNFCe(status);
            if (status == 0)
                principal_.frmMsg_Operador().esconder();
            else
                principal_.frmMsg_Operador().mostrar(texto);
            Imprime_display(texto, counter::Cor::Azul, counter::IconeInformacao);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        // The bar took its first step before it had a client: documents left waiting by the last
        // run are looked at again, with the client, once the screen is up.
        QTimer::singleShot(0, this, [this] { contingencia().reavaliar(); });

        auto parametros = fiscal::nfce::parametrosDe(principal_.modulo().configuracaoNFCe());
        parametros.versaoPrograma = fiscal::nfce::versaoPrograma(QCoreApplication::applicationFilePath());
        // The closing panel prints the coupon memo on the receipt printer, and sends NFC-e e-mails
        // through the main window.
        counter::ServicosPainelFechamento s{principal_.MemoCupom, impressora, {}, parametros,
                                            principal_.contexto().CertificadoConfigurado,
                                            [this](const QString& email, const QString& codigoCupom) {
                                                principal_.EnviarEmailNFCe(email, codigoCupom);
                                            },
                                            {}, [this] { impressora.Imprime_Memo(principal_.MemoAux); }};
        s.pos = principal_.clientePos();
        // A missing issuer is reported to the operator. A failed issue returns nothing and leaves
        // the reporting to the issuer.
        s.emitirNFCe = [this](fiscal::nfce::PedidoNFCe& pedido) -> std::optional<fiscal::nfce::NFCeEmitida> {
            auto* emissor = nfce.emissor();
            if (!emissor) {
                principal_.prompts().message(QStringLiteral("Não foi possível emitir a NFC-e: ") + nfce.erroCertificado(),
                                             QStringLiteral("Erro"), PromptIcon::Error);
                return std::nullopt;
            }
            ligarEmissor(*emissor);
            if (!emissor->Emite_NFCe(pedido, contingencia().estado()))
                return std::nullopt;
            return emissor->ultima();
        };
        // The panel is handed this screen; its pointer is not kept here.
        new counter::PnFechamento(*this, std::move(s));
    }

    // A new set of cash services is built on each call. The last hook reconnects the server.
    cash::ServicosCaixa servicosCaixa()
    {
        cash::ServicosCaixa s{principal_.contexto(), principal_.modulo().conexao(),
                              principal_.modulo().Conexao_Servidor(), ecf, impressora, principal_.MemoCupom,
                              numeracao, principal_.prompts(),
                              [] { return QDateTime::currentDateTime(); },
                              [this] { principal_.ConectarServidor(); }};
        return s;
    }

    // The purges of pending pre-sales and fuellings turn each one into a registered and cancelled
    // coupon of this screen.
    cash::VendaPurga vendaPurga()
    {
        cash::VendaPurga v;
        // A fuel purge marks PurgaAbastecimento; any other purge marks VendaPreVenda. The two
        // flags never end up set together.
        v.abreVenda = [this](bool abastecimento) {
            sessao().estado().VendaPreVenda = !abastecimento;
            sessao().estado().PurgaAbastecimento = abastecimento;
            return sessao().Abre_Venda();
        };
        v.registraItem = [this](const cash::ItemPendente& p) {
            counter::ItemImportado item;
            item.descricao = p.produto;
            item.unidade = p.unidade;
            item.cst = p.cst;
            item.aliquota = p.aliquota;
            item.codigoProduto = p.codProduto;
            // A blank barcode falls back to the product code: codProduto 123 with codBarra " "
            // gives "123".
            item.codigoDigitado = p.codBarra.trimmed().isEmpty() ? QString::number(p.codProduto) : p.codBarra;
            item.quantidade = p.qtde;
            // The unit price and the default unit price start equal, so the item carries no change
            // of price.
            item.unitario = item.unitarioPadrao = p.unitario;
            item.total = p.total;
            item.descontoUnitario = p.desconto;
            item.acrescimoUnitario = p.acrescimo;
            item.codigoAbastecimento = p.codigoAbastecimento;
            sessao().Registra_Item(item);
            // Events are processed after each item so the screen keeps drawing during a long
            // purge.
            QCoreApplication::processEvents();
        };
        // The reference names the purged document; it is no number of the coupon.
        v.cancelaCupom = [this](const QString&) {
            if (sessao().ganchos().cancelarCupom)
                sessao().ganchos().cancelarCupom();
            // The flags are reset even when no cancel hook is set.
            sessao().estado().VendaPreVenda = sessao().estado().PurgaAbastecimento = false;
        };
        v.numeroCupom = [this] { return sessao().estado().NumeroCupom; };
        v.referencia = [this](const QString& referencia) { sessao().estado().NumeroDocumento = referencia; };
        v.codigoTotalizador = [this](const QString& cst, Decimal aliquota) {
            return sessao().codigoTotalizador(cst, aliquota);
        };
        // The reconciliation coupon was stored aside: nothing of it may look like an open coupon.
        v.encerrar = [this] {
            principal_.modulo().procedimentos().spCupom_Temp_delete();
            sessao().estado().CupomAberto = false;
            sessao().estado().PurgaAbastecimento = false;
            Limpa_controles();
        };
        // An empty text restores the previous display; any other text shows in red.
        v.aguarde = [this](const QString& texto) {
            if (texto.isEmpty())
                Imprime_display_anterior();
            else
                Imprime_display(texto, Qt::red, 0);
        };
        return v;
    }

    void suprimento()
    {
        cash::ServicosCaixa s = servicosCaixa();
        cash::TfrmMovimentoCaixa tela(s, cash::Movimento::Suprimento, this);
        tela.exec();
    }

    // Opening when the day is closed; forced closing when the open day is not today.
    bool verificarCaixa()
    {
        data::Contexto& ctx = principal_.contexto();
        cash::ServicosCaixa s = servicosCaixa();
        // The opening dialog can fail to open the day. The check after it then blocks sales and
        // returns false.
        if (!ctx.CaixaAberto) {
            cash::TfrmCaixa_Abertura abertura(s, vendaPurga(), [this] { suprimento(); }, this);
            abertura.exec();
            if (!ctx.CaixaAberto) {
                principal_.prompts().message(QStringLiteral("As funções de venda serão bloqueadas!"),
                                             QStringLiteral("Atenção"), PromptIcon::Warning);
                return false;
            }
        }
        // When the situation cannot be read, the day is assumed current and sales go on.
        const auto situacao = cash::lerSituacaoCaixa(s.local, s.prompts);
        if (situacao && situacao->exigeFechamento(s.agora().date())) {
            principal_.prompts().message(QStringLiteral("Data do caixa é diferente da data atual! \r\rVocê deverá "
                                                        "realizar o fechamento para prosseguir com as vendas."),
                                         QStringLiteral("Erro"), PromptIcon::Error);
            // No sale goes into a day that is not today: the screen closes whether or not the
            // operator closed the day (the next start asks again).
            fecharCaixa();
            return false;
        }
        return true;
    }

    // True when the day was closed: the program then ends.
    bool fecharCaixa()
    {
        cash::ServicosCaixa s = servicosCaixa();
        cash::TfrmCaixa_Fechamento tela(s, vendaPurga(), [this] { return sessao().ganchos().supervisorAutorizou
                                                                          && sessao().ganchos().supervisorAutorizou(); },
                                        this);
        tela.exec();
        if (!tela.caixaFechado())
            return false;
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return true;
    }

    // "Assinar Arquivo": the EAD line appended to a text file the operator picks.
    void ligarAssinatura()
    {
        // Binds every "Assinar Arquivo" action, the same way ligarAcao does.
        for (QAction* a : pop_principal()->actions())
            if (a->text() == QLatin1String("Assinar Arquivo"))
                connect(a, &QAction::triggered, this, [this] { assinarArquivo(); });
    }

    void assinarArquivo()
    {
        // An empty path means the picker was cancelled, and nothing is signed.
        const QString arquivo = escolha_->abrir(QStringLiteral("Assinar arquivo"), QStringLiteral("Arquivo Texto (*.txt)"));
        if (arquivo.isEmpty())
            return;
        const QString nome = QFileInfo(arquivo).fileName();
        // The EAD key's path is taken from the ini. The display shows only the file's name, signed
        // or not.
        if (fiscal::assinarArquivoEAD(arquivo, fiscal::caminhoChaveEAD(principal_.ini()), principal_.prompts()))
            Imprime_display(QStringLiteral("Arquivo assinado: ") + nome, counter::Cor::Azul, counter::IconeOk);
        else
            Imprime_display(QStringLiteral("Arquivo não assinado: ") + nome, counter::Cor::Vermelho, counter::IconeErro);
    }

    void ligarMenuCaixa()
    {
        // The open-coupon check runs when the action fires, so a refused action does nothing and
        // shows nothing.
        auto ligar = [this](const QString& texto, std::function<void()> fazer) {
            for (QAction* a : pop_principal()->actions())
                if (a->text() == texto)
                    connect(a, &QAction::triggered, this, [this, fazer] {
                        // Nothing of the cash day while a coupon is open.
                        if (!sessao().estado().CupomAberto)
                            fazer();
                    });
        };
        ligar(QStringLiteral("Sangria"), [this] {
            cash::ServicosCaixa s = servicosCaixa();
            cash::TfrmMovimentoCaixa tela(s, cash::Movimento::Sangria, this);
            tela.exec();
        });
        ligar(QStringLiteral("Suprimento"), [this] { suprimento(); });
        ligar(QStringLiteral("Caixa Indisponível"), [this] {
            cash::TfrmProtetor_tela tela(this);
            tela.exec();
        });
        // When the day is closed, the sales screen also closes with Rejected, besides the queued
        // exit.
        ligar(QStringLiteral("Fechamento"), [this] {
            if (fecharCaixa())
                done(QDialog::Rejected);
        });
    }

    // At a fuel station: the pump panel (Ctrl+A), its controller on the serial port and the sale
    // of a pending fuelling. Elsewhere Ctrl+A is refused.
    void ligarPosto()
    {
        // Outside fuel stations, both fuel actions only show the refusal.
        if (principal_.contexto().ConfigPDV.RAMO_ATIVIDADE != 4) {
            for (const QString& item : {QStringLiteral("Abastecimento"), QStringLiteral("Abastecimentos Pendentes")})
                ligarAcao(item, [this] {
                    Imprime_display(QStringLiteral("Atendimento não permitido!"), counter::Cor::Vermelho,
                                    counter::IconeErro);
                });
            return;
        }
        data::Database& local = principal_.modulo().conexao();
        // The fuellings live in this screen; the panel and the controller receive references to
        // them.
        abastecimentos_ = std::make_unique<fuel::Abastecimentos>(local);
        const fuel::ConfiguracaoPosto posto = fuel::lerConfiguracaoPosto(local);
        std::unique_ptr<fuel::Concentrador> concentrador;
        if (posto.usaConcentrador) {
            fuel::ConfiguracaoConcentrador c;
            // The device behind "COM" + port: [Concentrador] Dispositivo in the ini when given.
            c.dispositivo = principal_.ini().readString(QStringLiteral("Concentrador"), QStringLiteral("Dispositivo"));
            // The ini's device wins; without it the name is "COM" followed by the configured port.
            if (c.dispositivo.isEmpty())
                c.dispositivo = QStringLiteral("COM") + posto.porta;
            c.nome = posto.nome;
            c.porta = posto.porta;
            // A count of decimals of zero or less falls back to three.
            c.casasVolume = principal_.contexto().ConfigPDV.POSTO_QTDE_CASAS_DECIMAIS > 0
                ? principal_.contexto().ConfigPDV.POSTO_QTDE_CASAS_DECIMAIS : 3;
            c.arquivoLog = QDir(principal_.contexto().PastaSistema).filePath(QStringLiteral("Concentrador.log"));
            // The clipboard's text is handed to the controller as its external signal.
            c.sinalExterno = [] { return QGuiApplication::clipboard()->text(); };
            concentrador = std::make_unique<fuel::Concentrador>(*abastecimentos_, c);
        }
        fuel::ServicosPainel s{*abastecimentos_, principal_.prompts(),
                               [this](int codigo) { venderAbastecimento(codigo); },
                               [this] { ed_produto()->setFocus(); }};
        // The panel is parented to this screen, so painelPosto_ stays valid for the screen's whole
        // life.
        painelPosto_ = new fuel::PainelAbastecimento(s, std::move(concentrador), this);
        painelPosto_->iniciar();
        auto& g = cancelamento().cancelamento().ganchos();
        // Pausing applies only when the panel has a controller.
        g.pausarAbastecimento = [this](bool pausar) {
            if (auto* k = painelPosto_->concentrador())
                k->pausarAbastecimentos(pausar);
        };
        g.mostrarPainelAbastecimento = [this] { painelPosto_->mostrar(); };
        ligarAcao(QStringLiteral("Abastecimento"), [this] { painelPosto_->mostrar(); });
        ligarAcao(QStringLiteral("Abastecimentos Pendentes"), [this] { relatorioPendentes(); });
        // Every 300 ms the timer checks whether the coupon is still open; once it is not, the
        // timer stops and the pump panel returns. Only venderAbastecimento starts it.
        fimDaVendaPosto_.setInterval(300);
        connect(&fimDaVendaPosto_, &QTimer::timeout, this, [this] {
            if (sessao().estado().CupomAberto)
                return;
            fimDaVendaPosto_.stop();
            painelPosto_->mostrar();
        });
    }

    // "Abastecimentos Pendentes": the management report, never in the middle of a coupon.
    void relatorioPendentes()
    {
        // Refused while a coupon is open: the brief warning is followed by the product prompt.
        if (sessao().estado().CupomAberto) {
            sessao().display().breve(QStringLiteral("DOCUMENTO SENDO EMITIDO!"), counter::Cor::Amarelo,
                                     counter::IconeAviso, 300);
            Imprime_display(QStringLiteral("INFORME O PRODUTO..."), counter::Cor::Azul, counter::IconeLivre);
            return;
        }
        Imprime_display(QStringLiteral("Aguarde! Imprimindo Abastecimentos Pendentes..."), counter::Cor::Azul,
                        counter::IconeInformacao);
        cash::ServicosCaixa s = servicosCaixa();
        cash::relatorioAbastecimentosPendentes(s);
        Imprime_display_anterior();
    }

    void venderAbastecimento(int codigo)
    {
        // A fuelling that cannot be registered sends the operator back to the pump panel.
        fuel::VendaAbastecimento venda(sessao());
        if (!venda.registrar(codigo)) {
            painelPosto_->mostrar();
            return;
        }
        for (QAction* a : pop_principal()->actions())
            if (a->text() == QLatin1String("Fechar Cupom"))
                a->trigger();
        // Once the coupon is done with (recorded or cancelled) the pump panel comes back.
        fimDaVendaPosto_.start();
    }

    // Declared before cupons_, so it is bound before cupons_'s default initializer reads it. The
    // RecursosVenda members that cupons_ also uses are already built by then.
    Tfrmprincipal& principal_;
    RecursosCupons cupons_{principal_, nfce, ecf, estadoEcf, impressora,
                           [this] { return sessao().estado().CupomAberto; },
                           [this] {
                               Imprime_display(QStringLiteral("C A I X A    L I V R E"), counter::Cor::Azul,
                                               counter::IconeLivre);
                           }};
    QTimer travados_;
    fiscal::cupons::TfrmCupons* travadosAberta_ = nullptr;
    std::unique_ptr<EscolhaArquivo> escolha_;
    std::unique_ptr<fuel::Abastecimentos> abastecimentos_;
    fuel::PainelAbastecimento* painelPosto_ = nullptr;
    QTimer fimDaVendaPosto_;
};

} // namespace

// The production form, with the system file dialog as the picker.
std::unique_ptr<QDialog> criarTelaVenda(Tfrmprincipal& principal)
{
    return criarTelaVenda(principal, std::make_unique<DialogoArquivo>());
}

// Takes the picker from the caller, so another implementation can stand in for the system file
// dialog.
std::unique_ptr<QDialog> criarTelaVenda(Tfrmprincipal& principal, std::unique_ptr<EscolhaArquivo> escolha)
{
    return std::make_unique<TelaVenda>(principal, std::move(escolha));
}

// The date is compared in local time. A certificate ending today plus 30 days still gets the text;
// one ending today plus 31 days gives an empty string. One already past its end also gets the
// text.
QString textoValidadeCertificado(const QDateTime& validade, const QDate& hoje)
{
    const QDate fim = validade.toLocalTime().date();
    if (fim > hoje.addDays(30))
        return {};
    return QStringLiteral("Validade do certificado digital: ") + fim.toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace valdoria::app

