#pragma once

#include "recebimento.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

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

    void gravar();
    bool gravado() const { return gravado_; }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void lerCampos();
    void mostrar();
    void alterarJuros();
    std::optional<DadosBanco> pedirBanco(const QDate& data, const QString& historico);

    ServicosReceber& s_;
    ConfiguracaoReceber cfg_;
    Recebimento recebimento_;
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
