#pragma once

#include "presales/conciliacao.h"
#include "presales/prevendas.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <optional>

class QTableWidget;

namespace valdoria {
class Prompts;
}

namespace valdoria::presales {

// What the screen hands back to the sales screen when a pre-sale was concluded.
struct PreVendaConcluida {
    PreVenda preVenda;
    std::vector<ItemPreVenda> itens;
};

// "Atendimento de Pré-Venda": the open pre-sales of the back office, refreshed every 10 seconds.
// F2 concludes the highlighted one (the sales screen then imports it), F4 cancels it with a
// supervisor, F5 refreshes, F6 joins the pre-sales marked in column "S" (Space marks the
// highlighted one) into a new pre-sale and concludes that one, Esc returns.
class TfrmPre_Venda : public QDialog {
    Q_OBJECT
public:
    struct Opcoes {
        bool exigirNcm = false;      // the sale will be an NFC-e: every product needs its NCM
        bool telaCheia = false;      // AJUSTAR_RESOLUCAO
    };
    TfrmPre_Venda(PreVendas& preVendas, Prompts& prompts, std::function<bool()> autorizarSupervisor, Opcoes opcoes,
                  QWidget* parent = nullptr);

    const std::optional<PreVendaConcluida>& concluida() const { return concluida_; }
    QTableWidget* grid() const { return grid_; }

    void atualizar();     // F5 and the timer
    void concluir();      // F2
    void cancelar();      // F4
    void conciliar();     // F6
    void marcar();        // Space: the highlighted row's "S"

    static constexpr int ColunaMarca = 6;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    // The reconciliation dialog, shown modally; the new pre-sale's code when it was recorded.
    virtual QString executarConciliacao(Conciliacao conciliacao);

private:
    std::optional<PreVenda> selecionada() const;
    std::vector<PreVenda> marcadas() const;
    void concluir(const PreVenda& pv, bool perguntar);

    PreVendas& preVendas_;
    Prompts& prompts_;
    std::function<bool()> autorizarSupervisor_;
    Opcoes opcoes_;
    std::vector<PreVenda> lista_;
    QStringList marcas_;   // codes marked "S", kept across refreshes
    std::optional<PreVendaConcluida> concluida_;
    QTableWidget* grid_ = nullptr;
    QTimer timer_;
};

} // namespace valdoria::presales
