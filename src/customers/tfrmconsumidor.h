#pragma once

#include "tfrmidentifica.h"

#include <QColor>
#include <QDialog>

class QGroupBox;
class QTableWidget;

namespace valdoria::customers {

// Opens the vehicle search for a customer code; the chosen plate, empty when none.
using AbrirPesquisaVeiculo = std::function<QString(const QString& codigoCliente)>;
AbrirPesquisaVeiculo pesquisaVeiculoPadrao(ClientesLocais& clientes, QWidget* pai);

// The sales screen's message line.
using LinhaMensagem = std::function<void(const QString& texto, const QColor& cor, int icone)>;

struct OpcoesConsumidor {
    int ramoAtividade = 0;        // CONFIG_PDV.RAMO_ATIVIDADE: 2 workshop, 4 fuel station
    QString operadorNome;         // offered as the seller
    Decimal troco;                // change of the closing panel
    bool ajustarResolucao = false;
};

// "CONSUMIDOR", shown while a sale is finalised: the consumer of the sale and, at workshops and
// fuel stations, the vehicle, seller and driver. confirmado() tells the finalisation to go on.
class TfrmConsumidor : public QDialog {
    Q_OBJECT
public:
    TfrmConsumidor(ClientesLocais& clientes, EstadoClientes& estado, ConsumidorVenda& consumidor,
                   IdentificacaoConsumidor& identificacao, Prompts& prompts, OpcoesConsumidor opcoes,
                   AbrirConsultaCliente abrirConsulta, AbrirPesquisaVeiculo abrirVeiculos, LinhaMensagem linha = {},
                   QWidget* parent = nullptr);

    bool confirmado() const { return confirmado_; }
    int LocalizarCliente(const QString& texto);

    QLabel* lb_codigo = nullptr;
    QLineEdit *ed_nome = nullptr, *ed_endereco = nullptr, *ed_cidade = nullptr, *ed_uf = nullptr, *ed_cep = nullptr,
              *ed_cpf = nullptr, *ed_rg = nullptr, *ed_troco = nullptr;
    QGroupBox* pn_veiculo = nullptr;
    QLineEdit *ed_km = nullptr, *ed_placa = nullptr, *ed_vendedor = nullptr, *ed_motorista = nullptr;
    QPushButton *bt_confirmar = nullptr, *bt_cancelar = nullptr;

    void reject() override;   // "ESC Cancelar", Esc

protected:
    void showEvent(QShowEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void preencher(const ClienteLocal& c);
    void enterNoNome();
    void procurarVeiculos();
    void confirmar();
    void avisar(const QString& texto);

    ClientesLocais& clientes_;
    EstadoClientes& estado_;
    ConsumidorVenda& consumidor_;
    IdentificacaoConsumidor& identificacao_;
    Prompts& prompts_;
    OpcoesConsumidor opcoes_;
    AbrirConsultaCliente abrirConsulta_;
    AbrirPesquisaVeiculo abrirVeiculos_;
    LinhaMensagem linha_;
    QString ibge_;
    QString numero_, telefone_;   // of the customer row found, which the fields do not show
    QString codigoVeiculos_;   // customer whose vehicles were last offered
    bool confirmado_ = false;
    bool ocupado_ = false;   // a search window is open over the dialog
};

// "Pesquisa | Veículos": the vehicles of a customer; Enter or a double click chooses the plate.
class TfrmPesquisaVeiculo : public QDialog {
    Q_OBJECT
public:
    TfrmPesquisaVeiculo(const std::vector<Veiculo>& veiculos, QWidget* parent = nullptr);
    const QString& placaEscolhida() const { return placa_; }
    QTableWidget* grid = nullptr;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void escolher();
    QString placa_;
};

} // namespace valdoria::customers
