#pragma once

#include "clientes.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace valdoria {
class Prompts;
}
namespace valdoria::payments {
class EsperaCpf;
}

namespace valdoria::customers {

// Opens the customer lookup with a search text; the chosen customer, or nothing when cancelled.
using AbrirConsultaCliente = std::function<std::optional<ClienteLocal>(const QString& pesquisa)>;

// The real lookup window, modal over `pai`.
AbrirConsultaCliente consultaClientePadrao(ClientesLocais& clientes, EstadoClientes& estado, bool telaCheia,
                                           QWidget* pai);

// "Identificação do Consumidor", shown when a sale opens: the consumer's CPF/CNPJ, name and
// address for the fiscal document. Confirmar stores IdentificacaoConsumidor; Ignorar and Esc leave
// it empty.
class TfrmIdentifica : public QDialog {
    Q_OBJECT
public:
    // `pastaPrograma` empty: no TEF, the PIN-pad CPF request is hidden.
    TfrmIdentifica(ClientesLocais& clientes, EstadoClientes& estado, IdentificacaoConsumidor& identificacao,
                   Prompts& prompts, AbrirConsultaCliente abrirConsulta, const QString& pastaProgramaTef = {},
                   QWidget* parent = nullptr);
    ~TfrmIdentifica() override;

    QLabel* lb_codigo = nullptr;
    QLineEdit *ed_nome = nullptr, *ed_cpf = nullptr, *ed_rg = nullptr, *ed_endereco = nullptr, *ed_cidade = nullptr,
              *ed_uf = nullptr, *ed_cep = nullptr, *ed_bairro = nullptr, *ed_email = nullptr, *ed_ibge = nullptr;
    QPushButton *bt_confirmar = nullptr, *bt_ignorar = nullptr, *bt_cpf_pinpad = nullptr;

    int LocalizarCliente(const QString& texto);
    void solicitarCpf();

protected:
    void showEvent(QShowEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void preencher(const ClienteLocal& c);
    void enterNoNome();
    void confirmar();

    ClientesLocais& clientes_;
    EstadoClientes& estado_;
    IdentificacaoConsumidor& identificacao_;
    Prompts& prompts_;
    AbrirConsultaCliente abrirConsulta_;
    std::unique_ptr<payments::EsperaCpf> esperaCpf_;
};

} // namespace valdoria::customers
