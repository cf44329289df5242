#pragma once

#include "payments/cobrancapix.h"

#include <QFrame>
#include <QTimer>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace valdoria::fiscal {
class ImpressoraRecibo;
}

namespace valdoria::counter {

class PnFechamento;
class TFrmVenda;

// The PIX rows of the closing panel: "Gerar PIX" starts the fintech program (or hands the charge to
// the POS terminal, asked with "POS ou TEF" when both are configured), the waiting panel
// ("AGUARDANDO", "CANCELAR", "CONSULTAR") covers the closing panel while a single-shot poll reads
// the exchange folder, the QR code is printed when configured, and "Consultar" of a PIX row
// settles a charge by the result file or by the operator's word after supervisor authorisation.
class PixFechamento : public QObject {
    Q_OBJECT
public:
    PixFechamento(PnFechamento& painel, TFrmVenda& tela, fiscal::ImpressoraRecibo& impressora);
    ~PixFechamento() override;

    void gerar(int linha);                   // btnGerarPixN
    void consultar(int linha);               // btnConsultarN of a PIX row
    // The open coupon's PIX rows after a restart or a new opening of the panel.
    void restaurar(const QString& codCupom);
    bool aguardando() const { return pendente_.has_value(); }
    // "CANCELAR": asks, looks once more, keeps the charge as cancelled.
    void cancelar();
    // The dashboard login, or the advertisement panel when no account is configured.
    void logoClicado();
    // Receipts of the sale's PIX (also from the receipts key of the sales screen).
    void imprimirComprovantes(const std::vector<payments::PixDaVenda>& pix);
    // Mark-PIX-row-received for row `linha` (also for a PIX paid on the POS terminal).
    void marcarRecebida(int linha);

    QFrame* pnAguardando() const { return pnAguardando_; }
    QFrame* pnPropaganda() const { return pnPropaganda_; }
    QLabel* logo() const { return logoFechamento_; }
    QTimer* tmPix() { return &tmPix_; }
    const payments::ConfigFintech& config() const { return config_; }

private:
    void montar();
    void iniciarEspera();
    void verificar();
    void tratar(const payments::RespostaPix& r);
    void liberarLinha(int linha);
    void esconderEspera();
    void avisarSemLinha(const payments::RespostaPix& r);
    QString imprimirQrCode(const QString& valor);

    PnFechamento& painel_;
    TFrmVenda& tela_;
    fiscal::ImpressoraRecibo& impressora_;
    payments::ConfigFintech config_;
    std::unique_ptr<payments::CobrancasPix> pix_;
    std::optional<payments::PagamentoDiario> pendente_;
    bool imprimirQr_ = false;
    QTimer inicio_;      // 3 s after the program starts, the poll begins
    QTimer tmPix_;       // 750 ms, single shot, re-armed at the end of each tick

    QFrame* pnAguardando_ = nullptr;
    QFrame* pnPropaganda_ = nullptr;
    QLabel* logoFechamento_ = nullptr;
};

} // namespace valdoria::counter
