#pragma once

#include "recebimento.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class QFrame;

namespace valdoria::payments {
class AcompanhamentoPos;
class PainelEsperaPos;
struct RespostaCobranca;
struct RespostaPix;
} // namespace valdoria::payments

namespace valdoria::receivables {

// "CONTAS A RECEBER | Recebimento": the payment of the selected receivables.
class Tfrmcontasreceber_pgto : public QDialog {
    Q_OBJECT
public:
    Tfrmcontasreceber_pgto(ServicosReceber& s, const ConfiguracaoReceber& cfg, const ClienteReceber& cliente,
                           std::vector<LinhaConta> selecionadas, const TotaisSelecao& totais, QDate dataCaixa,
                           QWidget* parent = nullptr);

    QLineEdit* ed_desconto_pct = nullptr;
    QLineEdit* ed_desconto_valor = nullptr;
    QLineEdit* ed_juros = nullptr;
    QLineEdit* ed_dias = nullptr;
    QDateEdit* ed_data = nullptr;
    QRadioButton* rb_caixa = nullptr;
    QRadioButton* rb_banco = nullptr;
    std::array<QLineEdit*, QuantidadeMeios> ed_meios{};
    QLabel* lb_liquido = nullptr;
    QLabel* lb_total = nullptr;
    QLabel* lb_soma = nullptr;
    QLabel* lb_restante = nullptr;
    QPushButton* bt_gravar = nullptr;
    // "Gerar TEF" / "Gerar PIX" and "Consultar" of the electronic means (empty for the others).
    std::array<QPushButton*, QuantidadeMeios> bt_gerar{};
    std::array<QPushButton*, QuantidadeMeios> bt_consultar{};
    QLabel* lb_espera = nullptr;       // the TEF charge waiting
    QFrame* pn_pix = nullptr;          // the PIX charge waiting, with "CANCELAR"
    QLabel* lb_pix = nullptr;
    payments::PainelEsperaPos* painel_pos = nullptr;

    ~Tfrmcontasreceber_pgto() override;
    void gravar();
    bool gravado() const { return gravado_; }
    // Starts the charge of means `meio` ("Gerar TEF" / "Gerar PIX").
    void gerar(int meio);
    // "Consultar": the answer of the charge waiting now, or the supervisor's word that it was paid.
    void consultar(int meio);
    bool aguardando() const { return pendente_.has_value(); }
    const std::array<Decimal, QuantidadeMeios>& cobrado() const { return cobrado_; }
    void reject() override;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void lerCampos();
    void mostrar();
    void alterarJuros();
    std::optional<DadosBanco> pedirBanco(const QDate& data, const QString& historico);
    void montarEletronicos();
    void atualizarEletronicos();
    void restaurarCobrancas();
    bool escolherPos(bool pix, bool& porPos);
    void gerarPixPos(int meio, Decimal valor);
    void esperarTef(const payments::PagamentoDiario& p);
    void esperarPos(const payments::PagamentoDiario& p);
    void esperarPix(const payments::PagamentoDiario& p);
    void verificarTef();
    void verificarPos();
    void verificarPix();
    void tratarCartao(const payments::RespostaCobranca& r);
    void tratarPix(const payments::RespostaPix& r);
    void cancelarPix();
    void cancelarPos();
    // Gives the waiting charge up; false when it still waits.
    bool cancelarPendente();
    void receberMeio(int meio, Decimal valor);
    void escreverValorMeio(int meio, Decimal valor);
    void liberarMeio(int meio);
    void imprimirComprovantesCartao(const QString& cliente, const QString& estabelecimento);
    void imprimirComprovantePix(const payments::PixRecebido& x);

    ServicosReceber& s_;
    ConfiguracaoReceber cfg_;
    QString codCliente_;
    QStringList codigos_;              // the selected receivables
    Recebimento recebimento_;
    std::unique_ptr<CobrancasReceber> cobrancas_;   // only while a channel is configured
    std::optional<payments::PagamentoDiario> pendente_;
    std::unique_ptr<payments::AcompanhamentoPos> acompanhamentoPos_;
    std::array<Decimal, QuantidadeMeios> cobrado_{};
    QTimer* tmTef_ = nullptr;
    QTimer* tmPos_ = nullptr;
    QTimer* tmPix_ = nullptr;
    bool abandonado_ = false;
    ValoresPagamento v_;
    Decimal jurosAoEntrar_;
    QDate dataCaixa_;
    bool gravado_ = false;
};

// "CONTAS A RECEBER | Módulo de Consulta e Baixa": a customer's receivables with what each owes
// today, their receipts and products, and the way to their payment.
class Tfrmcontasreceber : public QDialog {
    Q_OBJECT
public:
    // `locador`: the customer locator over a search statement; the chosen code, empty for none.
    Tfrmcontasreceber(ServicosReceber& s, customers::ClientesServidor& clientesServidor, QWidget* parent = nullptr);

    QLineEdit* ed_codigo = nullptr;
    QLineEdit* ed_nome = nullptr;
    QLineEdit* ed_boleto = nullptr;
    QComboBox* cb_situacao = nullptr;
    QTabWidget* abas = nullptr;
    QTableWidget* grid = nullptr;
    QTableWidget* grid_recebimentos = nullptr;
    QTableWidget* grid_produtos = nullptr;
    QLabel* lb_cliente = nullptr;
    QLabel* lb_totais = nullptr;
    QLabel* lb_selecionado = nullptr;
    QLabel* lb_aviso_recebimentos = nullptr;
    QLabel* lb_aviso_produtos = nullptr;
    QLabel* lb_nosso_numero = nullptr;
    QLabel* lb_credito = nullptr;

    bool abriu() const { return abriu_; }
    const std::vector<LinhaConta>& linhas() const { return linhas_; }
    const TotaisSelecao& totais() const { return totais_; }

    void pesquisarCliente();
    void pesquisarBoleto();
    void carregar();
    void alternar(int linha);
    void receber();
    void liquidar();
    void mostrarRecebimentos();
    void mostrarProdutos();
    void reimprimirCarne();
    void reimprimirRecibo();
    void alterarNossoNumero();
    void legenda();
    void proximaSituacao();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void montar();
    void mostrarCliente(const ClienteReceber& c);
    void preencher(const std::vector<ContaReceber>& contas, bool porBoleto);
    void mostrarTotais();
    void mostrarCredito();
    Filtro filtro() const;

    ServicosReceber& s_;
    customers::ClientesServidor& clientesServidor_;
    ContasServidor contas_;
    ConfiguracaoReceber cfg_;
    std::optional<ClienteReceber> cliente_;
    std::vector<LinhaConta> linhas_;
    TotaisSelecao totais_;
    bool abriu_ = false;
    bool supervisorBoleto_ = false;
    QDate dataCaixa_;
};

} // namespace valdoria::receivables
