#pragma once

#include "mesas/mesas.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <optional>

class QTableWidget;

namespace valdoria {
class Prompts;
}

namespace valdoria::mesas {

// "Mesas/Comandas": the open tables of the back office, refreshed every 5 seconds. F2 concludes
// the highlighted table (the sales screen then imports it), F5 prints its check, Esc returns.
class TfrmMesas : public QDialog {
    Q_OBJECT
public:
    // `imprimirGerencial` prints a management report with its title and lines, and records it;
    // true when the report was closed.
    using ImpressaoGerencial = std::function<bool(const QString& titulo, const QStringList& linhas)>;

    TfrmMesas(Mesas& mesas, Prompts& prompts, ImpressaoGerencial imprimirGerencial, bool telaCheia,
              QWidget* parent = nullptr);

    // The table concluded, when F2 was confirmed.
    std::optional<int> concluida() const { return concluida_; }
    QTableWidget* grid() const { return grid_; }

    void atualizar();   // on show and by the timer
    void concluir();    // F2
    void imprimir();    // F5

private:
    std::optional<Mesa> selecionada() const;

    Mesas& mesas_;
    Prompts& prompts_;
    ImpressaoGerencial imprimirGerencial_;
    std::vector<Mesa> lista_;
    std::optional<int> concluida_;
    QTableWidget* grid_ = nullptr;
    QTimer timer_;
};

} // namespace valdoria::mesas
