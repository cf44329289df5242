#include "tfrmprincipal.h"

#include "data/atualizarbanco.h"
#include "data/carregarconfiguracao.h"
#include "data/schema.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace valdoria::app {

Tfrmprincipal::Tfrmprincipal(data::Contexto& contexto, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), ctx_(contexto), prompts_(prompts)
{
    setWindowTitle(QStringLiteral("Valdoria - PDV"));
    setObjectName(QStringLiteral("frmprincipal"));
    montarMenus();
}

Tfrmprincipal::~Tfrmprincipal() = default;

void Tfrmprincipal::montarMenus()
{
    QMenu* movimento = menuBar()->addMenu(QStringLiteral("&Movimento"));
    movimento->addAction(QStringLiteral("Nota Fiscal Eletrônica (NFC-e)"))->setShortcut(Qt::Key_F2);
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
    barra->addAction(QStringLiteral("F2 Gerenciar NFC-e"));
    barra->addAction(QStringLiteral("F8 Menu Fiscal"));
    QAction* sairBarra = barra->addAction(QStringLiteral("F11 Sair"));
    connect(sairBarra, &QAction::triggered, this, &QWidget::close);

    painelValdoria_ = new QLabel(QStringLiteral("Valdoria"), this);
    painelVersao_ = new QLabel(this);
    painelServidor_ = new QLabel(this);
    statusBar()->addWidget(painelValdoria_);
    statusBar()->addWidget(painelVersao_);
    statusBar()->addWidget(painelServidor_, 1);
}

bool Tfrmprincipal::conectarLocal()
{
    const QString erro = frmModulo_->conexao().open(frmModulo_->banco().conexaoLocal());
    if (!erro.isEmpty()) {
        prompts_.message(QStringLiteral("Não foi possível conectar ao banco de dados!\r") + erro
                             + QStringLiteral("\r\r") + QStringLiteral("O sistema será finalizado!"),
                         QStringLiteral("Erro"), PromptIcon::Error);
        return false;
    }
    // A database file created by hand gets the tables it is missing.
    if (const QString e = data::SchemaInstaller(data::DatabaseKind::Local).applyPending(frmModulo_->conexao());
        !e.isEmpty()) {
        prompts_.message(QStringLiteral("Não foi possível conectar ao banco de dados!\r") + e
                             + QStringLiteral("\r\r") + QStringLiteral("O sistema será finalizado!"),
                         QStringLiteral("Erro"), PromptIcon::Error);
        return false;
    }
    return true;
}

bool Tfrmprincipal::conectarServidor()
{
    ctx_.ServidorOnline = false;
    const auto& banco = frmModulo_->banco();
    if (banco.servidor.isEmpty())
        return false;
    const QString erro = frmModulo_->Conexao_Servidor().open(banco.conexaoServidor());
    if (!erro.isEmpty()) {
        prompts_.message(QStringLiteral("Falha ao conectar com o servidor:\r\n") + erro,
                         QStringLiteral("Atenção"), PromptIcon::Warning);
        return false;
    }
    frmModulo_->zConexaoServidor().open(banco.conexaoServidor());
    ctx_.ServidorOnline = true;
    return true;
}

bool Tfrmprincipal::iniciar()
{
    ini_ = IniFile(QDir(ctx_.PastaSistema).filePath(QStringLiteral("ValdoriaPDV.ini")));
    frmModulo_ = std::make_unique<data::TfrmModulo>(ini_);
    ctx_.ServidorHost = frmModulo_->banco().host;
    ctx_.ServidorBanco = frmModulo_->banco().servidor;

    if (!conectarLocal())
        return false;
    conectarServidor();
    data::AtualizarBanco atualizar(frmModulo_->conexao(), prompts_);
    if (const QString erro = atualizar.executar(QDir(ctx_.PastaSistema).filePath(QStringLiteral("sql")));
        !erro.isEmpty()) {
        prompts_.message(QStringLiteral("Não foi possível conectar ao banco de dados!\r") + erro
                             + QStringLiteral("\r\r") + QStringLiteral("O sistema será finalizado!"),
                         QStringLiteral("Erro"), PromptIcon::Error);
        return false;
    }

    preencherBarraStatus();

    data::CarregarConfiguracao carregar(frmModulo_->conexao(), prompts_);
    ctx_.Empresa = carregar.empresa();
    ctx_.ConfigPDV = carregar.configPDV();
    ctx_.Formas = carregar.formasPagamento();
    ctx_.ConfigNumarixConta = carregar.configNumarixConta();
    ctx_.CertificadoConfigurado = !frmModulo_->configuracaoNFCe().NumSerie.isEmpty();
    frmModulo_->tbAliquota().preencherPadrao();
    return true;
}

void Tfrmprincipal::preencherBarraStatus()
{
    painelVersao_->setText(QStringLiteral("Versão: ") + QCoreApplication::applicationVersion());
    const auto& servidor = frmModulo_->Conexao_Servidor();
    painelServidor_->setText(QStringLiteral("Servidor: ") + servidor.serverName() + QStringLiteral(" - Caminho: ")
                             + (servidor.path().isEmpty() ? frmModulo_->banco().servidor : servidor.path()));
}

} // namespace valdoria::app
