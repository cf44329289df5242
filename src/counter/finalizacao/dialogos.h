#pragma once

#include "counter/finalizacao/finalizacao.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace valdoria {
class Prompts;
}

namespace valdoria::counter {

// "Finalizar venda": NFC-e, receipt, or a plain new sale. Without a certificate the NFC-e button
// is hidden and Enter prints the receipt.
class TfrmFinalizaVenda : public QDialog {
    Q_OBJECT
public:
    TfrmFinalizaVenda(bool certificadoConfigurado, QWidget* parent = nullptr);
    std::optional<ModoFinalizacao> escolha() const { return escolha_; }
    QPushButton* btnNFCe() const { return nfce_; }
    QPushButton* btnRecibo() const { return recibo_; }
    QPushButton* btnNovaVenda() const { return nova_; }

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void escolher(ModoFinalizacao modo);
    bool certificado_;
    std::optional<ModoFinalizacao> escolha_;
    QPushButton* nfce_ = nullptr;
    QPushButton* recibo_ = nullptr;
    QPushButton* nova_ = nullptr;
};

// The DANFE choice after an NFC-e: detailed, summary, by e-mail or not printed. In contingency
// only the detailed DANFE and "not printed" remain.
class TFrmImpressaoDANFE : public QDialog {
    Q_OBJECT
public:
    TFrmImpressaoDANFE(const QString& email, bool contingencia, Prompts& prompts, QWidget* parent = nullptr);
    const EscolhaDanfe& escolha() const { return escolha_; }
    QLineEdit* edEmail() const { return email_; }
    void detalhado();
    void resumido();
    void porEmail();
    void naoImprimir();

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    // The typed address, trimmed and lower-cased; empty when blank. Nothing when the operator
    // wants to correct an invalid one.
    std::optional<QString> emailValido();
    bool contingencia_;
    Prompts& prompts_;
    EscolhaDanfe escolha_;
    QLineEdit* email_ = nullptr;
};

} // namespace valdoria::counter
