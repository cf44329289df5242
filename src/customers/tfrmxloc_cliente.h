#pragma once

#include "clientes.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace valdoria {
class Prompts;
}

namespace valdoria::customers {

// " CLIENTE | Localizar": finds a back-office customer on the server and returns it in the
// located record (its code stays empty when the window is left with Esc).
class Tfrmxloc_cliente : public QDialog {
    Q_OBJECT
public:
    // `consulta`: the caller's own statement (a name that matched several customers), shown at once.
    Tfrmxloc_cliente(ClientesServidor& clientes, RegistroLocalizado& registro, Prompts& prompts,
                     std::optional<ConsultaSql> consulta = {}, QWidget* parent = nullptr);

    QComboBox* cb_campo = nullptr;        // NOME, CODIGO, CPF/CNPJ, RG/IE
    QComboBox* cb_referencia = nullptr;   // INÍCIO, PARTE
    QLineEdit* ed_pesquisa = nullptr;
    QTableWidget* grid = nullptr;
    QLineEdit* ed_limite = nullptr;
    QLineEdit* ed_telefones = nullptr;
    QLabel* lb_esc = nullptr;

protected:
    void showEvent(QShowEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void carregar(const ConsultaSql& consulta);
    void pesquisar();
    void escolher();
    void mostrarRodape();

    ClientesServidor& clientes_;
    RegistroLocalizado& registro_;
    Prompts& prompts_;
    std::optional<ConsultaSql> consultaInicial_;
    std::vector<ClienteServidor> linhas_;
};

} // namespace valdoria::customers
