#pragma once

#include "serviceorders/ordensservico.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <optional>

class QTableWidget;

namespace valdoria {
class Prompts;
}

namespace valdoria::serviceorders {

// What the DAV print needs besides the order: the management report and the local DAV records.
struct ServicosDav {
    // Prints a management report (title, lines) and records it; true when it was closed.
    std::function<bool(const QString& titulo, const QStringList& linhas)> imprimirGerencial;
    // Next value of this checkout's DAV counter (SPCODIGO_DAV).
    std::function<std::optional<qint64>()> proximoContadorDav;
    // The local DAV row of a printed number (its COO updated, or inserted). Empty on success.
    std::function<QString(const QString& numero, Decimal valor)> registrarDavLocal;
    QString caixa;                  // this checkout's three digits
    bool veiculo = false;           // RAMO_ATIVIDADE 2: the vehicle block
};

// "Ordens de Serviço": the open orders of the back office, refreshed every 5 seconds. F2 concludes
// the highlighted order (the sales screen then imports it), F4 cancels it with a supervisor, F5
// prints its DAV, Esc returns.
class TfrmOS : public QDialog {
    Q_OBJECT
public:
    enum class Acao { Nenhuma, Concluir, Cancelar };

    TfrmOS(OrdensServico& ordens, Prompts& prompts, std::function<bool()> autorizarSupervisor, ServicosDav dav,
           bool telaCheia, QWidget* parent = nullptr);

    Acao acao() const { return acao_; }
    const QString& ordem() const { return ordem_; }
    QTableWidget* grid() const { return grid_; }

    void atualizar();
    void concluir();      // F2
    void cancelar();      // F4
    bool imprimirDav();   // F5; true when the DAV was printed and recorded

private:
    std::optional<OrdemServico> selecionada() const;

    OrdensServico& ordens_;
    Prompts& prompts_;
    std::function<bool()> autorizarSupervisor_;
    ServicosDav dav_;
    std::vector<OrdemServico> lista_;
    Acao acao_ = Acao::Nenhuma;
    QString ordem_;
    QTableWidget* grid_ = nullptr;
    QTimer timer_;
};

} // namespace valdoria::serviceorders
