/*
 * Runs the checkout's main window through two calls in order: iniciar reads ValdoriaPDV.ini,
 * builds the data module, e-mail sender and access control, locks and opens the local database,
 * reaches the back-office server, applies the SQL updates and loads the configuration records into
 * the shared Contexto; exibir then logs the operator in, settles payments left by the last run and
 * opens the sales screen modally over the window. Every step reads and writes the same ctx_, which
 * the other screens also see. The remaining methods are services those screens call back into:
 * server reconnection, code generation, NFC-e e-mail, the scale and the message line.
 */
#include "tfrmprincipal.h"

#include "receivables/eletronico.h"

#include "backoffice/identidadecaixa.h"

#include "auth/tfrmsenha.h"
#include "cash/livrocaixa.h"
#include "data/atualizarbanco.h"
#include "payments/cobrancapix.h"
#include "payments/cobrancatef.h"
#include "payments/comprovantes.h"
#include "data/carregarconfiguracao.h"
#include "data/codifica.h"
#include "data/consulta.h"
#include "data/schema.h"
#include "fiscal/nfce/urls.h"
#include "fiscal/texto.h"
#include "mail/emailsend.h"
#include "mail/tfrmemailview.h"
#include "platform/gravacaoarquivo.h"
#include "platform/prompts.h"
#include "cuponsvenda.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "gerencianfce.h"
#include "nfcevenda.h"
#include "fiscal/numeracao.h"
#include "servidor.h"
#include "telavenda.h"
#include "tfrmconfignumarix.h"
#include "tfrmsplash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QProcess>
#include <QSqlQuery>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QPushButton>

namespace valdoria::app {

// tentativas_ takes relogio_ by reference; this works because relogio_ is declared before
// tentativas_ in the class, so it is built first. The log file sits in PastaSistema and is named
// after the executable, e.g. "PDV.exe" gives "PDV.log".
Tfrmprincipal::Tfrmprincipal(data::Contexto& contexto, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), ctx_(contexto), prompts_(prompts),
      tentativas_(relogio_, QDir(contexto.PastaSistema)
                                .filePath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                          + QStringLiteral(".log")))
{
    setWindowTitle(QStringLiteral("Valdoria - PDV"));
    setObjectName(QStringLiteral("frmprincipal"));
    // Builds the menus, toolbar, central area and status bar. preencherBarraStatus later fills the
    // status-bar labels made here.
    montarMenus();
    // Both forms are Qt children of the window, so they are deleted with it. iniciar hands
    // references to them to the e-mail objects, so they must exist before iniciar runs.
    frmMsgOperador_ = new auth::TfrmMsg_Operador(this);
    frmEmailView_ = new mail::TFrmEmailView(this);
}

// Members are destroyed in reverse declaration order. envioEmail_ and emailSend_ go before the Qt
// children they refer to, which QWidget deletes last. frmModulo_ goes before travaBanco_, so the
// lock outlives the connections.
Tfrmprincipal::~Tfrmprincipal() = default;

void Tfrmprincipal::montarMenus()
{
    QMenu* movimento = menuBar()->addMenu(QStringLiteral("&Movimento"));
    // F2 reaches gerenciarNFCe from both this menu item and the toolbar button.
    QAction* nfce = movimento->addAction(QStringLiteral("Nota Fiscal Eletrônica (NFC-e)"));
    nfce->setShortcut(Qt::Key_F2);
    connect(nfce, &QAction::triggered, this, &Tfrmprincipal::gerenciarNFCe);
    movimento->addAction(QStringLiteral("Menu Fiscal"))->setShortcut(Qt::Key_F8);
    QMenu* configuracoes = menuBar()->addMenu(QStringLiteral("&Configurações"));
    configuracoes->addAction(QStringLiteral("ECF"))->setShortcut(Qt::Key_F7);
    configuracoes->addAction(QStringLiteral("Balança"));
    configuracoes->addAction(QStringLiteral("Geral"))->setShortcut(Qt::Key_F9);
    QAction* sair = menuBar()->addAction(QStringLiteral("Sair"));
    sair->setShortcut(Qt::Key_F11);
    connect(sair, &QAction::triggered, this, &QWidget::close);

    QToolBar* barra = addToolBar(QStringLiteral("Atalhos"));
    barra->setMovable(false);
    barra->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(barra->addAction(QStringLiteral("F2 Gerenciar NFC-e")), &QAction::triggered, this, &Tfrmprincipal::gerenciarNFCe);
    barra->addAction(QStringLiteral("F8 Menu Fiscal"));
    QAction* sairBarra = barra->addAction(QStringLiteral("F11 Sair"));
    connect(sairBarra, &QAction::triggered, this, &QWidget::close);

    auto* fundo = new QLabel(QStringLiteral("Valdoria - PDV"), this);
    fundo->setAlignment(Qt::AlignCenter);
    QFont fonte = fundo->font();
    fonte.setPointSize(fonte.pointSize() + 20);
    fonte.setBold(true);
    fundo->setFont(fonte);
    fundo->setStyleSheet(QStringLiteral("color: #0b3d6e; background: #e8eef4;"));
    auto* centro = new QWidget(this);
    auto* camadas = new QVBoxLayout(centro);
    camadas->setContentsMargins(0, 0, 0, 0);
    camadas->addWidget(fundo, 1);
    // The label stretches (factor 1) to fill the window. The FINTECH button keeps its own size at
    // the bottom right.
    camadas->addWidget(montarPainelFintech(centro), 0, Qt::AlignRight);
    setCentralWidget(centro);

    painelValdoria_ = new QLabel(QStringLiteral("Valdoria"), this);
    painelVersao_ = new QLabel(this);
    painelServidor_ = new QLabel(this);
    statusBar()->addWidget(painelValdoria_);
    statusBar()->addWidget(painelVersao_);
    // Only the server panel stretches, so a long host and path do not squeeze the version label.
    statusBar()->addWidget(painelServidor_, 1);
}

QAction* Tfrmprincipal::naoDisponivel(QAction* acao)
{
    // The property marks the action so it can be told apart from working ones.
    acao->setProperty("naoDisponivel", true);
    connect(acao, &QAction::triggered, this, [this] {
        const QString texto = QStringLiteral("Função não disponível nesta versão");
        // On the sales screen's message line while it is open; otherwise in a box.
        if (linhaMensagem_)
            linhaMensagem_(texto, Qt::yellow, 4);
        else
            prompts_.message(texto, QStringLiteral("Atenção"), PromptIcon::Warning);
    });
    return acao;
}

void Tfrmprincipal::habilitarMenu(bool habilitado)
{
    // Disables the whole menu bar, with its shortcuts; the toolbar is a separate widget.
    menuBar()->setEnabled(habilitado);
}

void Tfrmprincipal::falhaBanco(const QString& erro)
{
    // "\r" breaks the message into lines; the fixed last line tells the operator the program will
    // end.
    prompts_.message(QStringLiteral("Não foi possível conectar ao banco de dados!\r") + erro + QStringLiteral("\r\r")
                         + QStringLiteral("O sistema será finalizado!"),
                     QStringLiteral("Erro"), PromptIcon::Error);
}

bool Tfrmprincipal::conectarLocal()
{
    // An empty string from open means success. Otherwise the text is the engine's error, shown by
    // falhaBanco.
    const QString erro = frmModulo_->conexao().open(frmModulo_->banco().conexaoLocal());
    if (!erro.isEmpty()) {
        falhaBanco(erro);
        return false;
    }
    // A database file created by hand gets the tables it is missing.
    if (const QString e = data::SchemaInstaller(data::DatabaseKind::Local).applyPending(frmModulo_->conexao());
        !e.isEmpty()) {
        falhaBanco(e);
        return false;
    }
    return true;
}

// The fiscal printer library's settings file must not name the fiscal printer as the product: this
// checkout issues NFC-e only.
void Tfrmprincipal::corrigirDaruma()
{
    const QString caminho = QDir(ctx_.PastaSistema).filePath(QStringLiteral("DarumaFrameWork.xml"));
    QFile arquivo(caminho);
    // A missing or unreadable file, XML that does not parse, or another root element leaves the
    // file untouched.
    if (!arquivo.open(QIODevice::ReadOnly))
        return;
    QDomDocument documento;
    if (!documento.setContent(&arquivo))
        return;
    arquivo.close();
    QDomElement produto = documento.documentElement();
    if (produto.tagName() != QLatin1String("DARUMAFRAMEWORK"))
        return;
    produto = produto.firstChildElement(QStringLiteral("START")).firstChildElement(QStringLiteral("Produto"));
    // Only the exact text "ECF" under DARUMAFRAMEWORK/START/Produto is changed; any other value,
    // or a missing element, is kept.
    if (produto.isNull() || produto.text() != QLatin1String("ECF"))
        return;
    // Removing every child node leaves an empty <Produto/>, and the whole document is written back
    // to the same path.
    while (!produto.firstChild().isNull())
        produto.removeChild(produto.firstChild());
    if (const QString erro = gravarArquivo(caminho, documento.toByteArray()); !erro.isEmpty())
        prompts_.message(erro, {}, PromptIcon::Error);
}

void Tfrmprincipal::ativarBalanca()
{
    const ConfiguracaoBalanca config = ConfiguracaoBalanca::ler(ini_);
    // The product-code length is taken even when no scale is configured.
    BalancaTamanhoCodigo = config.TamanhoCodigoProduto;
    // Any port open from an earlier activation is closed before the new settings are tried.
    balanca_.desativar();
    // Modelo 0 means no scale: the method returns with the port closed.
    if (config.Modelo == 0)
        return;
    BalancaModelo = config.Modelo;
    BalancaTimeOut = config.TimeOut;
    if (const QString erro = balanca_.ativar(config); !erro.isEmpty()) {
        // A failed activation resets the model to 0, so the rest of the program treats the
        // checkout as having no scale.
        BalancaModelo = 0;
        prompts_.message(QStringLiteral("Falha ao ativar balança do checkout!\r\n\r\nBalança não será ativada para "
                                        "leitura no PDV.\r\n\r\n")
                             + erro,
                         {}, PromptIcon::Error);
    }
}

bool Tfrmprincipal::iniciar()
{
    // Moves the window to the screen's top-left corner and keeps its current size.
    setGeometry(QRect(QPoint(0, 0), size()));
    fiscal::configurarRegiao();
    corrigirDaruma();

    // Every later setting, including the database, e-mail and scale sections, comes from this one
    // file in PastaSistema.
    ini_ = IniFile(QDir(ctx_.PastaSistema).filePath(QStringLiteral("ValdoriaPDV.ini")));
    // The relay's templates folder, with its address and sender files when missing; a folder that
    // cannot be made shows when a message is sent ("Modelo de e-mail DEFAULT não encontrado").
    mail::PastaModelos modelos(QDir(ctx_.PastaSistema).filePath(QStringLiteral("Email/Templates/")));
    modelos.preparar();
    // Outgoing e-mail uses the CA bundle named in the ini and a 30000 ms (30 s) HTTP timeout.
    emailSend_ = std::make_unique<mail::TEmailSend>(modelos, *frmEmailView_,
                                                    OpcoesHttp{ConfiguracaoEmail::ler(ini_).CABundle, 30000});
    // The data module is built from the ini but not connected yet; conectarLocal and
    // ConectarServidor open its connections below.
    frmModulo_ = std::make_unique<data::TfrmModulo>(ini_);
    acesso_ = std::make_unique<auth::ControleAcesso>(frmModulo_->conexao(), ctx_);
    envioEmail_ = std::make_unique<EnvioEmailNFCe>(EnvioEmailNFCe::Colaboradores{
        frmModulo_->conexao(), prompts_, *emailSend_, *frmMsgOperador_,
        [this](const QString& nota) { RegistrarLogExcecao(QStringLiteral("EnviarEmailNFCe"), nota); }});
    // ConectarServidor and the status bar read these two values, so they must be set before either
    // runs.
    ctx_.ServidorHost = frmModulo_->banco().host.trimmed();
    ctx_.ServidorBanco = frmModulo_->banco().servidor;

    // Without the settings file, or without its local database, there is nothing to open: say
    // which file and which setting, rather than the engine's error about an empty file name.
    if (frmModulo_->banco().local.trimmed().isEmpty()) {
        // Tells apart a settings file that does not exist from one that exists but leaves [Banco]
        // local empty.
        falhaBanco(QFileInfo::exists(ini_.path())
                       ? QStringLiteral("O arquivo de configuração %1 não informa o banco de dados local "
                                        "(seção [Banco], chave local).").arg(QDir::toNativeSeparators(ini_.path()))
                       : QStringLiteral("O arquivo de configuração %1 não foi encontrado.").arg(QDir::toNativeSeparators(ini_.path())));
        return false;
    }
    // One checkout per local database, taken before anything touches it or its open coupon.
    if (const QString erro = travaBanco_.tomar(frmModulo_->banco().conexaoLocal().database); !erro.isEmpty()) {
        falhaBanco(erro);
        return false;
    }
    if (!conectarLocal())
        return false;
    // The result is not checked: a server that cannot be reached does not stop start-up; only
    // ctx_.ServidorOnline records it.
    ConectarServidor();
    // Frozen here for reconectarServidorSeCaiu: a server missed at start is never retried by the
    // timer.
    servidorNaPartida_ = ctx_.ServidorOnline;
    data::AtualizarBanco atualizar(frmModulo_->conexao(), prompts_);
    // Update scripts are read from the "sql" folder of PastaSistema. Any error ends start-up.
    if (const QString erro = atualizar.executar(QDir(ctx_.PastaSistema).filePath(QStringLiteral("sql")));
        !erro.isEmpty()) {
        falhaBanco(erro);
        return false;
    }
    if (ctx_.ServidorOnline)
        enviarLivroCaixaPendente();

    preencherBarraStatus();
    // This checkout issues NFC-e only, so the document type is fixed.
    ctx_.DocumentoECF = QStringLiteral("NFCE");
    // The checkout's identity among the checkouts of the back office.
    const auto caixa = backoffice::identidadeCaixa(ini_.readString(QStringLiteral("PDV"), QStringLiteral("Caixa")));
    // An empty or unusable Caixa value in [PDV] ends start-up. The error text comes from
    // identidadeCaixa.
    if (!caixa) {
        prompts_.message(caixa.erro + QStringLiteral("\r\rO sistema será finalizado!"), QStringLiteral("Erro"),
                         PromptIcon::Error);
        return false;
    }
    // The checkout's identity is kept in SerieECF.
    ctx_.SerieECF = *caixa;
    ativarBalanca();

    data::CarregarConfiguracao carregar(frmModulo_->conexao(), prompts_);
    ctx_.Empresa = carregar.empresa();
    ctx_.ConfigPDV = carregar.configPDV();
    ctx_.Limites = data::CarregarConfiguracao::limitesItem(ini_);
    ctx_.Formas = carregar.formasPagamento();
    ctx_.ConfigNumarixConta = carregar.configNumarixConta();
    // Only the presence of a serial number in [Certificado] NumSerie is checked here, not the
    // certificate itself.
    ctx_.CertificadoConfigurado = !ini_.readString(QStringLiteral("Certificado"), QStringLiteral("NumSerie")).isEmpty();
    return true;
}

void Tfrmprincipal::preencherBarraStatus()
{
    painelVersao_->setText(QStringLiteral("Versão: ") + QCoreApplication::applicationVersion());
    // Shows the trimmed host and the server database path set in iniciar; both are empty when no
    // server is configured.
    painelServidor_->setText(QStringLiteral("Servidor: ") + ctx_.ServidorHost + QStringLiteral(" - Caminho: ")
                             + ctx_.ServidorBanco);
}

// Charges answered while the checkout was down are settled before the TEF program can answer
// more; an approval that belongs to no sale is shown for reversal.
void Tfrmprincipal::avisarCobrancasTef()
{
    const QString texto =
        payments::textoCobrancasSemVenda(payments::reconciliarNaPartida(frmModulo_->conexao(), ctx_.PastaSistema));
    if (!texto.isEmpty())
        prompts_.message(texto, QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
    // A reversal answered while the checkout was down: taken into CUPOM_TEF before anything else.
    payments::EstornosTEF estornos(frmModulo_->conexao(), payments::ProgramaTEF(ctx_.PastaSistema),
                                   [] { return QDateTime::currentDateTime(); });
    if (estornos.pendente()) {
        const auto r = estornos.verificar();
        // Only the Outra outcome is shown to the operator; the other outcomes of verificar are
        // silent here.
        if (r.situacao == payments::EstornosTEF::Situacao::Outra)
            prompts_.message(r.erro, QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
    }
}

// The POS cloud's client for the run and its first sign-in; a failure leaves it to sign in again
// at the first charge.
void Tfrmprincipal::entrarPos()
{
    // Credentials come from the CONFIG record (POS_EMAIL, POS_SENHA); the other connection
    // settings come from the ini.
    auto config = payments::ConfiguracaoPos::ler(ini_, ctx_.ConfigPDV.POS_EMAIL, ctx_.ConfigPDV.POS_SENHA);
    const OpcoesHttp opcoes{config.caBundle, config.timeoutMs};
    pos_ = std::make_unique<payments::ClientePos>(std::move(config), payments::transporteCurl(opcoes),
                                                  payments::relogioMonotonico(),
                                                  payments::logExcecoesPos(ctx_.PastaSistema));
    // pos_ is kept even when sign-in fails, so clientePos() is not null and the first charge can
    // try again.
    if (!pos_->entrar())
        prompts_.message(QStringLiteral("Não é possível autenticar a maquininha POS!\r") + pos_->ultimoErro(),
                         QStringLiteral("Erro"), PromptIcon::Error);
}

// "FINTECH": the PIX gateway account; read at start-up, so a change counts from the next start.
QWidget* Tfrmprincipal::montarPainelFintech(QWidget* pai)
{
    auto* painel = new QPushButton(QStringLiteral("FINTECH"), pai);
    painel->setObjectName(QStringLiteral("pnFintech"));
    // The button never takes keyboard focus, so clicking it does not pull focus away from other
    // widgets.
    painel->setFocusPolicy(Qt::NoFocus);
    painel->setMinimumSize(140, 40);
    painel->setStyleSheet(QStringLiteral("font-weight: bold; color: white; background: #00304F;"));
    connect(painel, &QPushButton::clicked, this, [this] {
        // A fresh ContaNumarix on the local connection is made for each click, and the dialog
        // lives only for that click. Saved changes reach ctx_ only at the next start, when iniciar
        // reads the account again.
        TfrmConfigNumarix dlg(payments::ContaNumarix(frmModulo_->conexao()), prompts_, this);
        dlg.exec();
    });
    return painel;
}

// Charges of receivables payments left by the last run: those still waiting are settled, the
// received ones are listed (they come back at the customer's next payment).
void Tfrmprincipal::avisarCobrancasReceber()
{
    // pos_.get() is null when POS_PAGBANK is off. The two flags and the PIX account tell the
    // receivables code which channels can have charges.
    receivables::CanaisReceber canais{frmModulo_->conexao(),
                                      ctx_.PastaSistema,
                                      ctx_.ConfigPDV.TEF_PAYGO,
                                      ctx_.ConfigPDV.POS_PAGBANK,
                                      pos_.get(),
                                      ctx_.ConfigNumarixConta.configurada,
                                      ctx_.ConfigNumarixConta,
                                      {ctx_.Empresa.FANTASIA, ctx_.Empresa.CNPJ},
                                      {},
                                      [] { return QDateTime::currentDateTime(); }};
    const QString texto = receivables::reconciliarRecebimentosNaPartida(canais);
    if (!texto.isEmpty())
        prompts_.message(texto, QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
}

// A PIX result the fintech program wrote while the checkout was down is recorded first.
void Tfrmprincipal::avisarPixPendente()
{
    // Runs only when the PIX account is configured (see exibir).
    const QString texto = payments::reconciliarPixNaPartida(frmModulo_->conexao(), ctx_.PastaSistema,
                                                           ctx_.ConfigNumarixConta);
    if (!texto.isEmpty())
        prompts_.message(texto, QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
}

void Tfrmprincipal::exibir()
{
    {
        // The login dialog is destroyed at the end of this block, before the splash is shown.
        auth::Tfrmsenha login(*acesso_, prompts_, tentativas_.login, auth::MarcadorOperador, this);
        login.exec();
    }
    TfrmSplash splash;
    splash.show();
    // The splash starts empty at 0 and then reaches 9 (TEF), 12 (POS) and 90 (sales screen).
    splash.mensagem({}, 0);

    if (ctx_.ConfigPDV.TEF_PAYGO) {
        splash.mensagem(QStringLiteral("Aguarde! Preparando ambiente TEF..."), 9);
        // "SEM" marks TEF as not running while the reconciliation runs. The final status depends
        // only on whether TEF.exe could be started detached, not on whether it then keeps running.
        ctx_.StatusTEF = QStringLiteral("SEM");
        avisarCobrancasTef();
        const QString tef = QDir(ctx_.PastaSistema).filePath(QStringLiteral("TEF.exe"));
        ctx_.StatusTEF = QProcess::startDetached(tef, {}, ctx_.PastaSistema) ? QStringLiteral("ATIVO")
                                                                              : QStringLiteral("INATIVO");
    }

    // Pending PIX results are recorded before the receivables reconciliation, which needs the PIX
    // account too.
    if (ctx_.ConfigNumarixConta.configurada)
        avisarPixPendente();
    if (ctx_.ConfigPDV.POS_PAGBANK) {
        splash.mensagem(QStringLiteral("Aguarde! Conectando a maquininha POS..."), 12);
        entrarPos();
    }
    // Receivables charges can only exist through one of these three channels, so without any of
    // them the check is skipped.
    if (ctx_.ConfigPDV.TEF_PAYGO || ctx_.ConfigPDV.POS_PAGBANK || ctx_.ConfigNumarixConta.configurada)
        avisarCobrancasReceber();

    // Nothing past the payment checks runs when LoginAceito is false; exibir then returns with no
    // sales screen.
    if (ctx_.LoginAceito) {
        DataInicio = QDate::currentDate();
        ctx_.CaixaAberto = true;
        ctx_.VendasHabilitadas = true;
        // The splash is hidden while perguntarCaixa may show its question box, so the box is not
        // covered.
        splash.hide();
        perguntarCaixa();
        splash.show();
        frmModulo_->tbAliquota().preencherPadrao();
        // perguntarCaixa clears VendasHabilitadas when the operator refuses to open the cash day;
        // the sales screen is then not opened.
        if (ctx_.VendasHabilitadas)
            abrirTelaVenda(splash);
    }
}

void Tfrmprincipal::perguntarCaixa()
{
    data::Consulta q(frmModulo_->conexao(), QStringLiteral("query"));
    // A query error or an empty CONFIG table returns at once and leaves CaixaAberto and
    // VendasHabilitadas true.
    if (!data::abrirTabela(q, QStringLiteral("SELECT caixa_situacao, caixa_data_movto FROM CONFIG"), prompts_)
        || !q.proximo())
        return;
    // Only a "FECHADO" status, compared trimmed and uppercased, asks the question; any other value
    // counts as open.
    if (q.valor(0).toString().trimmed().toUpper() != QLatin1String("FECHADO"))
        return;
    if (prompts_.question(QStringLiteral("C A I X A   F E C H A D O!\rDeseja realizar a sua abertura?"),
                          QStringLiteral("Aviso"), PromptIcon::Question)) {
        ctx_.CaixaAberto = false;  // the sales screen starts with the cash opening
    } else {
        prompts_.message(QStringLiteral("As funções de venda serão bloqueadas!"), QStringLiteral("Atenção"),
                         PromptIcon::Warning);
        ctx_.VendasHabilitadas = false;
    }
}

void Tfrmprincipal::abrirTelaVenda(TfrmSplash& splash)
{
    splash.mensagem(QStringLiteral("Tela de Vendas - Carregando e configurando..."), 90);
    // The factory set with setFabricaTelaVenda replaces the normal sales screen. A null dialog
    // from either source shows nothing.
    std::unique_ptr<QDialog> tela = fabricaTelaVenda_ ? fabricaTelaVenda_(*this) : criarTelaVenda(*this);
    splash.hide();
    // exec blocks until the sales screen closes, so exibir, and the window under it, wait for the
    // whole sales session.
    if (tela)
        tela->exec();
}

bool Tfrmprincipal::TestarPortaServidor() const
{
    const AlvoTeste alvo = alvoTestePorta(ctx_.ServidorHost);
    // A fixed 700 ms connect timeout, against the host and port that alvoTestePorta derives from
    // ServidorHost.
    return conectarTcp(alvo.host, alvo.porta, 700);
}

void Tfrmprincipal::reconectarServidorSeCaiu()
{
    if (!servidorNaPartida_)
        return;
    QSqlQuery q(frmModulo_->Conexao_Servidor().handle());
    // A connection that is open and answers this one-row Firebird system-table query is kept.
    // Otherwise a quiet ConectarServidor(false) runs, and only a false result stops here.
    if (!(frmModulo_->Conexao_Servidor().handle().isOpen() && q.exec(QStringLiteral("select 1 from rdb$database")))
        && !ConectarServidor(false))
        return;
    // Reached when the probe answered or when ConectarServidor returned true.
    enviarLivroCaixaPendente();
}

void Tfrmprincipal::enviarLivroCaixaPendente()
{
    // Withdrawals and supplies the server did not take when they were made; each try is quiet,
    // the operator was told when the entry was queued.
    cash::LivroCaixaServidor livro(frmModulo_->conexao(), frmModulo_->Conexao_Servidor());
    // Sending is skipped when nothing is queued.
    if (livro.pendentes() > 0)
        livro.enviarPendentes();
}

bool Tfrmprincipal::ConectarServidor(bool avisar)
{
    const QString host = ctx_.ServidorHost.trimmed();
    // A host containing both ':' and '/' is checked with the short port test first; a failed test
    // goes offline with no message, whatever avisar says.
    if (host.contains(QLatin1Char(':')) && host.contains(QLatin1Char('/')) && !TestarPortaServidor()) {
        ctx_.ServidorOnline = false;
        return false;
    }
    // An unusable port is reported before anything is tried with it.
    const EnderecoServidor endereco = enderecoServidor(host);
    // enderecoServidor gives no port when the host's port part cannot be used; textoPorta holds
    // that text for the message.
    if (!endereco.porta) {
        ctx_.ServidorOnline = false;
        if (avisar)
            prompts_.message(QStringLiteral("Falha ao tentar acessar porta do servidor: ") + endereco.textoPorta,
                         {}, PromptIcon::Error);
        return false;
    }
    // Every open failure marks the server offline, shows a message only when avisar is true, and
    // returns false.
    const auto falha = [this, avisar](const QString& erro) {
        ctx_.ServidorOnline = false;
        if (avisar)
            prompts_.message(QStringLiteral("Falha ao conectar com o servidor:\r\n") + erro, {}, PromptIcon::Error);
        return false;
    };

    data::Database& servidor = frmModulo_->Conexao_Servidor();
    data::Database& zServidor = frmModulo_->zConexaoServidor();
    // Both connections are closed first, so a failed attempt never leaves an old connection marked
    // as live.
    servidor.close();
    zServidor.close();
    data::ConnectionSettings ib = frmModulo_->banco().conexaoServidor();
    data::ConnectionSettings z = ib;
    bool alcancado = true;
    if (host.isEmpty()) {
        // No server named: the back-office file is opened in-process (single-machine installs).
        z.database = ctx_.ServidorBanco;
    } else {
        alcancado = conectarTcp(hostSonda(host), *endereco.porta, 5000);
        z.database = endereco.host + QLatin1Char('/') + QString::number(*endereco.porta) + QLatin1Char(':')
                     + ctx_.ServidorBanco;
    }
    ctx_.ServidorOnline = alcancado;
    // A server that cannot be reached, or no database path, leaves the checkout offline but
    // returns true: an offline checkout is a normal outcome, not a failure.
    if (!alcancado || ctx_.ServidorBanco.isEmpty()) {
        ctx_.ServidorOnline = false;
        return true;
    }
    if (const QString erro = servidor.open(ib); !erro.isEmpty())
        return falha(erro);
    if (const QString erro = zServidor.open(z); !erro.isEmpty())
        return falha(erro);
    ctx_.ServidorOnline = true;
    return true;
}

QString Tfrmprincipal::ProximoCodigoServidor(const QString& tabela, const QString& campo, int tamanho)
{
    // Offline gives an empty code at once, with no message.
    if (!ctx_.ServidorOnline)
        return {};
    // No code rather than a made-up one: the caller refuses to go on without it.
    const auto codigo = data::Codifica(frmModulo_->zConexaoServidor()).gerarCodigo(tabela, campo, tamanho);
    if (!codigo) {
        prompts_.message(codigo.erro, {}, PromptIcon::Error);
        return {};
    }
    return *codigo;
}

bool Tfrmprincipal::EnviarEmailNFCe(const QString& destinatario, const QString& codigoCupom)
{
    // The line is passed on each call, because the sales screen sets and clears it while it opens
    // and closes.
    envioEmail_->setLinhaMensagem(linhaMensagem_);
    // The trade name is used as sender; an empty one falls back to the company's legal name.
    const QString remetente = ctx_.Empresa.FANTASIA.isEmpty() ? ctx_.Empresa.NOME : ctx_.Empresa.FANTASIA;
    // Uses painelEmail_, which stays empty until the sales screen has called carregarPainelEmail.
    return envioEmail_->enviar(destinatario, codigoCupom, painelEmail_, remetente);
}

void Tfrmprincipal::gerenciarNFCe()
{
    // The authority client is built from the settings of this moment, as the sales screen does.
    NFCeVenda nfce(*this);
    // Numbering is read from the same ValdoriaPDV.ini as ini_.
    const fiscal::NumeracaoFiscal numeracao(QDir(ctx_.PastaSistema).filePath(QStringLiteral("ValdoriaPDV.ini")));
    // Without the sales screen no coupon is open; the coupon list prints on a printer of its own.
    fiscal::ImpressoraRecibo impressora(fiscal::ConfiguracaoImpressora::ler(ini_));
    fiscal::EstadoVendaEcf estado;
    fiscal::Ecf ecf(fiscal::ContextoEcf{MemoCupom, impressora, numeracao, frmModulo_->conexao(), prompts_, estado,
                                        ctx_.Empresa, ctx_.OperadorCodigo, ctx_.OperadorNome,
                                        [&nfce](const QString& codigo) {
                                            // A cancellation asked for through the ECF goes to the
                                            // NFC-e client's cancellation of that coupon code.
                                            return nfce.cancelamento().Cancela_Documento_Fiscal(codigo);
                                        }});
    RecursosCupons cupons{*this, nfce, ecf, estado, impressora, [] { return false; }, {}};
    abrirGerenciaNFCe(*this, nfce, numeracao, false,
                      [this, &cupons](const QDate& dia) { abrirCuponsFiscais(cupons, dia, this); }, this);
}

bool Tfrmprincipal::EnviarEmailNFCeNota(const QString& destinatario, const QString& codigoNFCe)
{
    envioEmail_->setLinhaMensagem(linhaMensagem_);
    const QString remetente = ctx_.Empresa.FANTASIA.isEmpty() ? ctx_.Empresa.NOME : ctx_.Empresa.FANTASIA;
    // Unlike EnviarEmailNFCe, reads the e-mail settings fresh from the ini on each call.
    return envioEmail_->enviarNFCe(destinatario, codigoNFCe, configuracaoEmail(), remetente);
}

void Tfrmprincipal::RegistrarLogExcecao(const QString& metodo, const QString& mensagem)
{
    // Writes to the log under PastaSistema; prompts_ is passed for the free function's own use.
    app::RegistrarLogExcecao(ctx_.PastaSistema, metodo, mensagem, prompts_);
}

QString Tfrmprincipal::URLConsultaNFCe(const QString& uf, int ambiente)
{
    // Static passthrough so callers without a window instance can get the authority's query URL
    // for a state and environment.
    return fiscal::nfce::URLConsultaNFCe(uf, ambiente);
}

void Tfrmprincipal::LerPesoBalanca(const LeituraBalanca& leitura)
{
    const RetornoBalanca r = interpretarLeituraBalanca(leitura);
    // The weight and status are stored even when no sales screen is open to show the message.
    BalancaPeso = r.BalancaPeso;
    BalancaStatus = r.BalancaStatus;
    if (linhaMensagem_)
        linhaMensagem_(r.mensagem, r.cor, r.tamanho);
}

void Tfrmprincipal::lerBalanca()
{
    // A timeout of zero or less, e.g. the default 0 left by a disabled scale, uses 2000 ms
    // instead.
    LerPesoBalanca(balanca_.lerPeso(BalancaTimeOut > 0 ? BalancaTimeOut : 2000));
}

void Tfrmprincipal::trazerParaFrente()
{
    // A minimised or hidden window comes back maximised; a visible one keeps its size.
    if (isMinimized() || !isVisible())
        showMaximized();
    raise();
    activateWindow();
    // A modal dialog open over the window, such as the sales screen, is raised after it, so it is
    // not left behind the main window.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

void Tfrmprincipal::closeEvent(QCloseEvent* evento)
{
    // The scale's port is closed before the normal close handling, even if the close is later
    // refused.
    balanca_.desativar();
    QMainWindow::closeEvent(evento);
}

} // namespace valdoria::app
