#pragma once

#include "counter/fechamento/painelfechamento.h"
#include "counter/finalizacao/finalizacao.h"
#include "customers/clientes.h"
#include "customers/tfrmidentifica.h"
#include "payments/cobrancapos.h"
#include "payments/cobrancatef.h"

#include <QFrame>
#include <array>
#include <memory>

class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace valdoria::payments {
class PainelEsperaPos;
}

namespace valdoria::counter {

class PixFechamento;
class TFrmVenda;

// What the closing panel needs beyond the sales screen.
struct ServicosPainelFechamento {
    fiscal::MemoCupom& memo;
    fiscal::ImpressoraRecibo& impressora;
    std::function<std::optional<fiscal::nfce::NFCeEmitida>(fiscal::nfce::PedidoNFCe&)> emitirNFCe;
    fiscal::nfce::ParametrosNFCe parametrosNFCe;
    bool certificadoConfigurado = false;
    std::function<void(const QString& email, const QString& codigoCupom)> enviarEmailNFCe;
    // The dialogs of the finalisation; each left empty is the program's own window (seller,
    // consumer, finish choice, DANFE choice).
    DialogosFinalizacao dialogos;
    // Prints the drawer memo through the receipt printer (the drawer hangs on it).
    std::function<void()> imprimirMemoGaveta;
    // The POS terminals' cloud, signed in at start-up; none when POS_PAGBANK is off.
    payments::ClientePos* pos = nullptr;
};

// What "Confirmar" gets from the closing rules: totals, discount or surcharge and the payment rows
// named from the payment-form list (the observation is the panel's own).
FechamentoVenda valoresDoFechamento(const fechamento::PainelFechamento& regras, const QStringList& formas);

// "FECHAMENTO DO CUPOM": the closing panel shown over the item area of the sales screen. It
// forwards keys and typed values to PainelFechamento, shows its state, and hands "Confirmar" to
// FinalizacaoVenda. It takes over the screen's F3 ("Fechar Cupom") and F8 ("Abrir Gaveta").
class PnFechamento : public QFrame {
    Q_OBJECT
public:
    PnFechamento(TFrmVenda& tela, ServicosPainelFechamento servicos);
    ~PnFechamento() override;

    fechamento::PainelFechamento& regras() { return *regras_; }
    FinalizacaoVenda& finalizacao() { return *finalizacao_; }

    bool abrir();                 // F3
    // The charge waiting for the TEF program, if one is.
    const std::optional<payments::PagamentoDiario>& cobrancaPendente() const { return cobrancaPendente_; }
    void abrirGaveta();           // F8
    // PIX rows (fintech program): the waiting panel, the poll and the PIX check.
    PixFechamento& pix() { return *pix_; }
    // Shows the rules' state and moves the focus (for the payment flows).
    void atualizar(fechamento::Campo foco) { aplicar(foco); }
    int indiceForma(const QString& forma) const { return int(formas_.indexOf(forma)); }
    void confirmar();             // "Confirmar"
    // A PIX of row `linha` on the POS terminal, and one restored after a restart (pnfechamentopos.cpp).
    void gerarPixPos(int linha);
    void restaurarPixPos(const payments::PagamentoDiario& p) { restaurarCobrancaPos(p); }

    QComboBox* cb_desc_acre() const { return cb_desc_acre_; }
    QLineEdit* ED_DESC_ACRE() const { return ed_desc_acre_; }
    QLineEdit* ed_total_pagar() const { return ed_total_pagar_; }
    QComboBox* cb_forma(int linha) const { return cb_forma_[std::size_t(linha - 1)]; }
    QLineEdit* ed_forma(int linha) const { return ed_forma_[std::size_t(linha - 1)]; }
    QLineEdit* ed_totalizador() const { return ed_totalizador_; }
    QLineEdit* ed_troco() const { return ed_troco_; }
    QLineEdit* edtObsTemporaria() const { return ed_obs_; }
    QPushButton* bt_confirmar_fechamento() const { return bt_confirmar_; }
    QPushButton* bt_cancelar_fechamento() const { return bt_cancelar_; }

private:
    std::optional<fechamento::ValoresPreVenda> valoresDaOrigem() const;
    std::optional<crediario::VendaCrediario> informarCrediario(Decimal valor, const QString& cliente);
    customers::AbrirConsultaCliente consultaDoCrediario();
    // The operator's last print choices of the crediário stay the default for the run.
    std::optional<bool> imprimirCarne_;
    bool imprimirComprovante_ = false;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void montar();
    void ligarTela();
    void trocarMenu(bool painel);
    void enviarCampo();           // the focused field's typed value to the rules
    void aplicar(fechamento::Campo foco);
    void mostrar();
    void sairDoPainel();
    QWidget* widgetDe(fechamento::Campo campo) const;
    fechamento::Campo campoDe(QObject* objeto) const;
    FechamentoVenda valores() const;
    // Card charges through the TEF program.
    void gerarTef(int linha);
    void verificarTef();
    QString cancelarTef();
    void tratarRespostaTef(const payments::RespostaCobranca& r);
    void receberLinhaTef(int linha);
    void consultar(int linha);
    void restaurarCobrancas();
    void avisarCobrancasSemVenda(const std::vector<payments::CobrancaTEF>& orfas);
    void imprimirComprovantesTef(const std::vector<payments::CobrancaTEF>& cobrancas);
    // Card charges on the POS terminal (pnfechamentopos.cpp).
    void prepararPos();
    bool escolherCanalCartao(bool& porPos);
    void gerarPos(int linha);
    void iniciarPos(int linha, const QString& tipo, int parcelas);
    void esperarPos(const payments::PagamentoDiario& p, const QString& tipo);
    void verificarPos();
    void cancelarPos();
    void tratarRespostaPos(const payments::RespostaCobranca& r);
    void restaurarCobrancaPos(const payments::PagamentoDiario& p);
    void reconciliarPos();
    bool aguardandoPos() const;
    void mostrarEsperaPos();

    TFrmVenda& tela_;
    ServicosPainelFechamento s_;
    attendance::Vendedores vendedores_;
    customers::ClientesLocais clientes_;
    customers::EstadoClientes estadoClientes_;
    std::unique_ptr<fechamento::PainelFechamento> regras_;
    fechamento::MeiosEletronicos meios_;   // the configured channels remembered while offline
    std::unique_ptr<FinalizacaoVenda> finalizacao_;
    QStringList formas_;
    std::vector<std::pair<QAction*, bool>> menuTela_;
    QList<QAction*> menuPainel_;
    bool sincronizando_ = false;
    std::unique_ptr<payments::CobrancasTEF> tef_;
    QTimer* tmTef_ = nullptr;
    std::optional<payments::PagamentoDiario> cobrancaPendente_;
    PixFechamento* pix_ = nullptr;
    std::unique_ptr<payments::CobrancasPOS> pos_;
    std::unique_ptr<payments::AcompanhamentoPos> acompanhamentoPos_;
    QTimer* tmPos_ = nullptr;
    payments::PainelEsperaPos* painelPos_ = nullptr;

    QComboBox* cb_desc_acre_ = nullptr;
    QLineEdit* ed_desc_acre_ = nullptr;
    QLineEdit* ed_total_pagar_ = nullptr;
    std::array<QComboBox*, 3> cb_forma_{};
    std::array<QLineEdit*, 3> ed_forma_{};
    std::array<std::array<QPushButton*, 3>, 3> botoes_{};   // per row: Gerar PIX, Consultar, Gerar TEF
    QLineEdit* ed_totalizador_ = nullptr;
    QLineEdit* ed_troco_ = nullptr;
    QLineEdit* ed_obs_ = nullptr;
    QPushButton* bt_confirmar_ = nullptr;
    QPushButton* bt_cancelar_ = nullptr;
};

} // namespace valdoria::counter
