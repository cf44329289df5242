#pragma once

#include "cash/caixa.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTableWidget;

namespace valdoria::cash {

// Amount typed as "1.234,56", "1.500" or "50.00" (see lerValorDigitado); nullopt when it is not one.
std::optional<Decimal> lerValor(const QString& texto);

// Opens the terminal's cash day: X reading, CONFIG marked open, supply offered. The pending
// pre-sales (and, at fuel stations, fuellings) of earlier days are purged when it is shown.
class TfrmCaixa_Abertura : public QDialog {
    Q_OBJECT
public:
    TfrmCaixa_Abertura(ServicosCaixa& servicos, VendaPurga purga, std::function<void()> suprimento,
                       QWidget* parent = nullptr);

    // What showing the dialog runs; public so that it can be driven without a display loop.
    void processarPendencias();
    // "C&onfirmar": true when the day was opened.
    bool confirmar();

    QTableWidget* gridPreVendas() const { return gridPreVendas_; }
    QTableWidget* gridAbastecimentos() const { return gridAbastecimentos_; }

protected:
    void showEvent(QShowEvent* evento) override;

private:
    ServicosCaixa& s_;
    VendaPurga purga_;
    std::function<void()> suprimento_;
    QDate dataMovimento_;
    std::vector<PreVendaPendente> preVendas_;
    std::vector<AbastecimentoPendente> abastecimentos_;
    QTableWidget* gridPreVendas_ = nullptr;
    QTableWidget* gridAbastecimentos_ = nullptr;
    bool processado_ = false;
};

// "Sangria" (withdrawal) and "Suprimento" (supply) of money in the drawer.
class TfrmMovimentoCaixa : public QDialog {
    Q_OBJECT
public:
    TfrmMovimentoCaixa(ServicosCaixa& servicos, Movimento tipo, QWidget* parent = nullptr);

    QLineEdit* ed_valor() const { return ed_valor_; }
    QLineEdit* ed_descricao() const { return ed_descricao_; }
    QComboBox* cb_forma() const { return cb_forma_; }
    // "&Confirmar": closes the dialog unless something must be corrected.
    ResultadoMovimento confirmar();

private:
    ServicosCaixa& s_;
    Movimento tipo_;
    QLineEdit* ed_valor_ = nullptr;
    QLineEdit* ed_descricao_ = nullptr;
    QComboBox* cb_forma_ = nullptr;
};

// "Caixa Indisponível": hides the sales screen while the cashier is away; any key closes it.
class TfrmProtetor_tela : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProtetor_tela(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* evento) override;
};

// The period report on the receipt printer.
class TfrmCaixaImpressao2 : public QDialog {
    Q_OBJECT
public:
    TfrmCaixaImpressao2(ServicosCaixa& servicos, const QDate& inicio, const QDate& fim, QWidget* parent = nullptr);

    ParametrosRelatorio parametros() const;
    QComboBox* cb_tipo() const { return cb_tipo_; }
    QRadioButton* rb_todos() const { return rb_todos_; }
    bool imprimir();

private:
    ServicosCaixa& s_;
    QDateEdit* ed_inicio_ = nullptr;
    QDateEdit* ed_fim_ = nullptr;
    QComboBox* cb_tipo_ = nullptr;
    QRadioButton* rb_todos_ = nullptr;
};

// The day's summary and the closing of the cash day.
class TfrmCaixa_Fechamento : public QDialog {
    Q_OBJECT
public:
    TfrmCaixa_Fechamento(ServicosCaixa& servicos, VendaPurga purga, std::function<bool()> supervisor,
                         QWidget* parent = nullptr);

    const ResumoCaixa& resumo() const { return resumo_; }
    QDate dataMovimento() const { return dataMovimento_; }
    QTabWidget* abas() const { return abas_; }
    QTableWidget* grid(int aba) const;
    bool imprimir();
    // "&Fechar Caixa": true when the day was closed (the caller then ends the program).
    bool fecharCaixa();
    bool caixaFechado() const { return fechado_; }
    // "Finalizar Todos" (fuel stations): after a confirmation every pending fuelling becomes a
    // coupon, as the opening's purge does. True when none is left pending.
    bool finalizarTodos();

private:
    void preencher();
    bool relatorioMesas();

    ServicosCaixa& s_;
    VendaPurga purga_;
    std::function<bool()> supervisor_;
    QDate dataMovimento_;
    ResumoCaixa resumo_;
    std::vector<PreVendaPendente> preVendas_;
    std::vector<AbastecimentoPendente> abastecimentos_;
    struct Mesa { int codigo = 0; QDate data; QString hora; Decimal total; };
    std::vector<Mesa> mesas_;
    QTabWidget* abas_ = nullptr;
    std::vector<QTableWidget*> grids_;
    bool fechado_ = false;
};

} // namespace valdoria::cash
