#pragma once

#include "vendedores.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace valdoria::attendance {

// "Consulta de Vendedor": the sellers whose name begins with the text (or whose code it is);
// Enter on a row chooses it.
class TfrmVendedorConsulta : public QDialog {
    Q_OBJECT
public:
    TfrmVendedorConsulta(Vendedores& vendedores, const QString& pesquisa = {}, bool telaCheia = false,
                         QWidget* parent = nullptr);

    const std::optional<Vendedor>& escolhido() const { return escolhido_; }

    QLabel* lb_titulo = nullptr;
    QLineEdit* ed_nome = nullptr;
    QTableWidget* grid = nullptr;
    QLabel* lb_status = nullptr;

protected:
    void showEvent(QShowEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void pesquisar();
    void escolher();

    Vendedores& vendedores_;
    std::optional<Vendedor> escolhido_;
};

// Opens the list with a search text; the chosen seller or nothing.
using AbrirConsultaVendedor = std::function<std::optional<Vendedor>(const QString& pesquisa)>;
AbrirConsultaVendedor consultaVendedorPadrao(Vendedores& vendedores, bool telaCheia, QWidget* pai);

// "VENDEDOR": the seller of the sale, by name or code, asked while the sale is finalised.
class TfrmVendedor : public QDialog {
    Q_OBJECT
public:
    // `codigoConsumidor`: the identified consumer, whose usual seller is proposed.
    TfrmVendedor(Vendedores& vendedores, const QString& codigoConsumidor, AbrirConsultaVendedor abrirConsulta,
                 MensagemBreve mensagem = {}, bool ajustarResolucao = false, QWidget* parent = nullptr);

    // 0 none, 1 one (the field then shows its name), 2 several.
    int LocalizarVendedor();
    const std::optional<Vendedor>& vendedor() const { return vendedor_; }

    QLineEdit* edtVendedor = nullptr;
    QPushButton* bt_confirmar = nullptr;
    QPushButton* bt_cancelar = nullptr;

protected:
    void showEvent(QShowEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    bool confirmarCampo(bool alterado);
    void confirmar();
    void avisar(const QString& texto, const QColor& cor, int icone, int ms);

    Vendedores& vendedores_;
    QString codigoConsumidor_;
    AbrirConsultaVendedor abrirConsulta_;
    MensagemBreve mensagem_;
    std::optional<Vendedor> vendedor_;
};

} // namespace valdoria::attendance
