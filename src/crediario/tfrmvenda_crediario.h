#pragma once

#include "crediario/parcelas.h"
#include "customers/tfrmidentifica.h"
#include "platform/resultado.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace valdoria {
class Prompts;
}
namespace valdoria::data {
class Database;
}

namespace valdoria::crediario {

// "CREDIÁRIO": the customer of an instalment sale, located in the local customer table, the
// instalment plan (editable), and the credit checks with the supervisor where needed.
class TfrmVenda_Crediario : public QDialog {
    Q_OBJECT
public:
    struct Servicos {
        data::Database& local;
        Prompts& prompts;
        // Whether the customer (by code) has overdue instalments on the server; an error when the
        // server cannot be asked (the operator then decides).
        std::function<Resultado<bool>(const QString& codigoCliente)> prestacoesVencidas;
        std::function<bool()> autorizarSupervisor;
        std::function<QDate()> hoje;
        // The customer lookup in selection mode, for a text that found nobody or several.
        customers::AbrirConsultaCliente abrirConsulta;
        // The vehicle panel (plate, km, seller): shops whose line of business sells to vehicles.
        bool painelVeiculo = false;
    };
    TfrmVenda_Crediario(Servicos servicos, Decimal valor, const QString& clienteInicial, bool imprimirCarne,
                        bool imprimirComprovante, QWidget* parent = nullptr);

    const std::optional<VendaCrediario>& resultado() const { return resultado_; }

    // 0 nothing found, 1 one customer located, 2 several; -1 when the operator gave up at a
    // warning about the customer's missing data.
    int LocalizarCliente(const QString& texto);
    // Shows the customer (after the missing-data warnings; false when the operator gave up), or
    // with `limpar` empties every label.
    bool PreencherDadosCliente(bool limpar, const ClienteCrediario& c = {}, const Credito& cr = {},
                               Decimal utilizado = {}, Decimal vencido = {}, const QString& atualizado = {});
    void ConfirmarCliente();
    void CalcularParcelas(bool arredondar);
    // "Confirmar": true when the dialog closed confirmed.
    bool confirmar();

    QLineEdit* ed_cliente() const { return ed_cliente_; }
    QSpinBox* ed_parcelas() const { return ed_parcelas_; }
    QDateEdit* ed_vencimento() const { return ed_vencimento_; }
    QTableWidget* grid() const { return grid_; }
    QLineEdit* ed_total() const { return ed_total_; }
    QWidget* pn_veiculo() const { return pn_veiculo_; }
    QLineEdit* ed_placa() const { return ed_placa_; }
    QLineEdit* ed_km() const { return ed_km_; }
    QLineEdit* ed_vendedor() const { return ed_vendedor_; }
    // The customer's labels by column name ("nome", "disponivel", "SITUACAO", ...).
    QLabel* rotulo(const QString& campo) const;
    QPushButton* bt_gravar_crediario() const { return bt_gravar_; }

protected:
    // Enter walks the fields: "Parcelas:", "1º Vencimento:", the vehicle panel, "Confirmar".
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    std::vector<Parcela> parcelasDaGrade() const;
    void atualizarTotal();

    Servicos s_;
    Decimal valor_;
    bool localizado_ = false;
    ClienteCrediario cliente_;
    Credito credito_;
    Decimal utilizado_;
    std::optional<VendaCrediario> resultado_;

    QLineEdit* ed_cliente_ = nullptr;
    std::vector<std::pair<QString, QLabel*>> rotulos_;
    QWidget* pn_veiculo_ = nullptr;
    QLineEdit* ed_placa_ = nullptr;
    QLineEdit* ed_km_ = nullptr;
    QLineEdit* ed_vendedor_ = nullptr;
    QPushButton* bt_gravar_ = nullptr;
    QSpinBox* ed_parcelas_ = nullptr;
    QDateEdit* ed_vencimento_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLineEdit* ed_total_ = nullptr;
    QCheckBox* cb_carne_ = nullptr;
    QCheckBox* cb_comprovante_ = nullptr;
};

} // namespace valdoria::crediario
