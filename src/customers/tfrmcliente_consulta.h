#pragma once

#include "clientes.h"

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace valdoria::customers {

// "Consulta de Cliente": finds customers of the local table by name, code or CPF/CNPJ; shows a
// customer's credit situation, or hands the chosen customer back (clienteEscolhido) with OK.
class TfrmCliente_consulta : public QDialog {
    Q_OBJECT
public:
    TfrmCliente_consulta(ClientesLocais& clientes, EstadoClientes& estado, const QString& pesquisa = {},
                         bool telaCheia = false, QWidget* parent = nullptr);

    const std::optional<ClienteLocal>& clienteEscolhido() const { return escolhido_; }

    QLineEdit* ed_pesquisa = nullptr;
    QTableWidget* grid = nullptr;
    QFrame* pn_informacoes = nullptr;
    QLabel* lb_titulo = nullptr;
    QLabel* lb_status = nullptr;
    QLabel* lb_situacao = nullptr;
    QLabel* lb_disponivel = nullptr;

protected:
    void showEvent(QShowEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void pesquisar();
    void escolherLinha();
    void mostrarInformacoes(const ClienteLocal& c);
    void esconderInformacoes();

    ClientesLocais& clientes_;
    EstadoClientes& estado_;
    std::optional<ClienteLocal> escolhido_;
    QLineEdit* ed_oculto_ = nullptr;
    std::vector<std::pair<QLabel*, QString>> valores_;
};

} // namespace valdoria::customers
