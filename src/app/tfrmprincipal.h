#pragma once

#include "auth/controleacesso.h"
#include "auth/tentativassenha.h"
#include "auth/tfrmmsg_operador.h"
#include "data/contexto.h"
#include "data/modulo.h"
#include "data/travabanco.h"
#include "emailnfce.h"
#include "fiscal/memocupom.h"
#include "payments/nuvempos.h"
#include "platform/balanca.h"
#include "platform/decimal.h"
#include "platform/inifile.h"
#include "servicos.h"

#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>

namespace valdoria {
class Prompts;
}

namespace valdoria::app {

class TfrmSplash;

// The main window: loads the configuration, owns the data module and the scale, logs the operator
// in and stays under the sales screen for the whole run. Other screens reach its services.
class Tfrmprincipal : public QMainWindow {
    Q_OBJECT
public:
    using FabricaTelaVenda = std::function<std::unique_ptr<QDialog>(Tfrmprincipal&)>;

    Tfrmprincipal(data::Contexto& contexto, Prompts& prompts, QWidget* parent = nullptr);
    ~Tfrmprincipal() override;

    // Creation: settings, databases, schema update, scale, configuration records. False when the
    // local database cannot be used (the operator has been told; the program must end).
    bool iniciar();
    // Display: login, cash-day question, tax-rate rows and the sales screen. Runs once the window
    // is on screen.
    void exibir();

    // Services of the main window.
    // `avisar` false: failures are only noted in ServidorOnline (the background reconnection).
    bool ConectarServidor(bool avisar = true);
    bool TestarPortaServidor() const;
    // The sales screen's 65 s timer: when the server was reached at start and its connection has
    // dropped since, connects again; errors are ignored. A live connection is left alone.
    void reconectarServidorSeCaiu();
    // Sends the cash-book entries still queued for the server.
    void enviarLivroCaixaPendente();
    QString ProximoCodigoServidor(const QString& tabela, const QString& campo, int tamanho);
    void RegistrarLogExcecao(const QString& metodo, const QString& mensagem);
    static QString URLConsultaNFCe(const QString& uf, int ambiente);
    void LerPesoBalanca(const LeituraBalanca& leitura);
    // Asks the scale for a weight with BalancaTimeOut; the reading goes through LerPesoBalanca.
    void lerBalanca();
    // The scale's serial port is open.
    bool balancaAtiva() const { return balanca_.ativa(); }
    // The main menu is off while the sales screen is over the window.
    void habilitarMenu(bool habilitado);
    ConfiguracaoEmail configuracaoEmail() const { return ConfiguracaoEmail::ler(ini_); }
    // The e-mail panel from the ini; the sales screen loads it when it is created.
    void carregarPainelEmail() { painelEmail_ = configuracaoEmail(); }
    const ConfiguracaoEmail& painelEmail() const { return painelEmail_; }
    // The coupon's authorised NFC-e to `destinatario`; true when sent and recorded.
    bool EnviarEmailNFCe(const QString& destinatario, const QString& codigoCupom);
    // F2: the NFC-e management screen.
    void gerenciarNFCe();
    // EnviarEmailNFCe for one NFCE row (the management screen's selection): a coupon may have more
    // than one document, and only the authorised XML of that row's key goes out.
    bool EnviarEmailNFCeNota(const QString& destinatario, const QString& codigoNFCe);
    mail::TEmailSend& emailSend() { return *emailSend_; }

    data::Contexto& contexto() { return ctx_; }
    data::TfrmModulo& modulo() { return *frmModulo_; }
    auth::ControleAcesso& acesso() { return *acesso_; }
    auth::TentativasPorJanela& tentativasSenha() { return tentativas_; }
    auth::TfrmMsg_Operador& frmMsg_Operador() { return *frmMsgOperador_; }
    const IniFile& ini() const { return ini_; }
    // The POS terminals' cloud, signed in at start-up; none when POS_PAGBANK is off.
    payments::ClientePos* clientePos() { return pos_.get(); }
    Prompts& prompts() { return prompts_; }

    // Who shows on the sales screen's message line: set by the sales screen while it is open.
    void setLinhaMensagem(auth::LinhaMensagem linha) { linhaMensagem_ = std::move(linha); }
    void setFabricaTelaVenda(FabricaTelaVenda fabrica) { fabricaTelaVenda_ = std::move(fabrica); }
    // Brings the window (and the screen open over it) to the front.
    void trazerParaFrente();

    // Process-wide state of this Part that is not in the context.
    int BalancaModelo = 0;
    int BalancaTimeOut = 0;
    int BalancaTamanhoCodigo = 4;
    Decimal BalancaPeso;
    QString BalancaStatus;
    QDate DataInicio;
    auth::EstadoSupervisor Supervisor;
    fiscal::MemoCupom MemoCupom;
    fiscal::MemoCupom MemoAux;

protected:
    void closeEvent(QCloseEvent* evento) override;

private:
    void montarMenus();
    // A menu item of a feature this version does not have.
    QAction* naoDisponivel(QAction* acao);
    void preencherBarraStatus();
    bool conectarLocal();
    void corrigirDaruma();
    void ativarBalanca();
    void falhaBanco(const QString& erro);
    void perguntarCaixa();
    void abrirTelaVenda(TfrmSplash& splash);

    data::Contexto& ctx_;
    void avisarCobrancasTef();
    void avisarPixPendente();
    QWidget* montarPainelFintech(QWidget* pai);
    void entrarPos();
    void avisarCobrancasReceber();
    std::unique_ptr<payments::ClientePos> pos_;
    Prompts& prompts_;
    IniFile ini_;
    data::TravaBanco travaBanco_;   // held for the whole run; outlives the connections
    std::unique_ptr<data::TfrmModulo> frmModulo_;
    std::unique_ptr<auth::ControleAcesso> acesso_;
    auth::RelogioSistema relogio_;
    auth::TentativasPorJanela tentativas_;   // wrong passwords of the whole run, per window
    Balanca balanca_;
    mail::TFrmEmailView* frmEmailView_ = nullptr;
    std::unique_ptr<mail::TEmailSend> emailSend_;
    std::unique_ptr<EnvioEmailNFCe> envioEmail_;
    ConfiguracaoEmail painelEmail_;
    auth::TfrmMsg_Operador* frmMsgOperador_ = nullptr;
    auth::LinhaMensagem linhaMensagem_;
    FabricaTelaVenda fabricaTelaVenda_;
    QLabel* painelValdoria_ = nullptr;
    QLabel* painelVersao_ = nullptr;
    QLabel* painelServidor_ = nullptr;
    bool servidorNaPartida_ = false;   // the server was reached when the program started
};

} // namespace valdoria::app
