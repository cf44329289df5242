#pragma once

#include "platform/decimal.h"

#include <QDialog>
#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;

namespace valdoria {
class Prompts;
}

namespace valdoria::payments {

enum class CanalCobranca { Nenhum, TEF, POS };

// "POS ou TEF": the machine that takes the charge. F1 the TEF program (the PIX gateway for a PIX
// charge), F2 the POS terminal; closed otherwise, nothing is chosen.
class TfrmSelecionaPosTef : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelecionaPosTef(bool pix, QWidget* parent = nullptr);
    CanalCobranca escolha() const { return escolha_; }
    QPushButton* btnTef() const { return tef_; }
    QPushButton* btnPos() const { return pos_; }

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void escolher(CanalCobranca canal);
    CanalCobranca escolha_ = CanalCobranca::Nenhum;
    QPushButton* tef_ = nullptr;
    QPushButton* pos_ = nullptr;
};

// "Parcelas": the number of instalments of a credit charge; 0 when given up.
class TfrmParcelasPos : public QDialog {
    Q_OBJECT
public:
    TfrmParcelasPos(Decimal valor, Prompts& prompts, QWidget* parent = nullptr);
    int parcelas() const { return parcelas_; }
    QLineEdit* edParcelas() const { return ed_; }
    QLabel* lbValor() const { return valor_; }
    void confirmar();
    void cancelar();

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void atualizar();
    Decimal total_;
    Prompts& prompts_;
    int parcelas_ = 1;
    QLineEdit* ed_ = nullptr;
    QLabel* valor_ = nullptr;
};

// "Modalidade Financiamento": cash (1 instalment), in instalments, or given up (0).
class TfrmModalidadeFinanciamento : public QDialog {
    Q_OBJECT
public:
    TfrmModalidadeFinanciamento(Decimal valor, Prompts& prompts, QWidget* parent = nullptr);
    int parcelas() const { return parcelas_; }
    void aVista();
    void parcelado();
    void cancelar();

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    Decimal valor_;
    Prompts& prompts_;
    int parcelas_ = 0;
};

// The panel shown over the closing panel while the terminal takes a charge.
class PainelEsperaPos : public QFrame {
    Q_OBJECT
public:
    explicit PainelEsperaPos(QWidget* parent = nullptr);
    // "AGUARDE! GERANDO COBRANÇA NO POS..." without the information and "Cancelar".
    void gerando();
    // "CONCLUA O PAGAMENTO NA MAQUININHA POS!" with the charge's information and "Cancelar".
    void aguardando(const QString& informacao);
    QPushButton* btnCancelar() const { return cancelar_; }
    QLabel* lbInformacao() const { return info_; }

signals:
    void cancelar();

private:
    QLabel* titulo_ = nullptr;
    QLabel* info_ = nullptr;
    QPushButton* cancelar_ = nullptr;
};

// The information line of the waiting panel.
QString informacaoCobrancaPos(const QString& tipo, const QString& valorTexto, const QString& referencia);

} // namespace valdoria::payments
