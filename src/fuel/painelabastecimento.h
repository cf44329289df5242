#pragma once

#include "fuel/abastecimentos.h"
#include "fuel/concentrador.h"

#include <QFrame>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace valdoria {
class Prompts;
}

namespace valdoria::fuel {

struct ConfiguracaoPosto {
    bool usaConcentrador = false;   // posto_config USACONCENTRADOR = "S"
    QString porta;                  // posto_config PORTA
    QString nome;                   // posto_config CONCENTRADOR
};
ConfiguracaoPosto lerConfiguracaoPosto(data::Database& local);

// What the pump panel asks of the sales screen.
struct ServicosPainel {
    Abastecimentos& abastecimentos;
    Prompts& prompts;
    std::function<void(int codigo)> vender;       // Enter on a pending fuelling
    std::function<void()> fechar;                 // "&Fechar [F11]"
};

// The pump panel of the sales screen at a fuel station: nozzles and their states, the pending
// fuellings, the controller's status line, calibration, prices and manual fuellings.
class PainelAbastecimento : public QFrame {
    Q_OBJECT
public:
    // `concentrador` is null when no controller is in use (manual fuellings only).
    PainelAbastecimento(ServicosPainel servicos, std::unique_ptr<Concentrador> concentrador, QWidget* parent);
    ~PainelAbastecimento() override;

    void iniciar();                  // nozzles, day meters, pending list, polling
    void mostrar();                  // shows the panel with the pending list reloaded and focused
    void carregarPendentes();
    Concentrador* concentrador() const { return concentrador_.get(); }

    QTableWidget* gridBicos() const { return gridBicos_; }
    QTableWidget* gridPendentes() const { return gridPendentes_; }
    QLabel* lbStatus() const { return lbStatus_; }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void montar();
    void carregarBicos();
    void status(const QString& texto, bool comunicando);
    void estadoBico(int posicao, const QString& estado);
    void todosEmFalha();
    void venderSelecionado();
    void afericao();
    void modoPrecos(bool precos);
    void lerPrecoBico();
    void trocarPrecoBico();
    void incluirManual(std::optional<Abastecimento> alterar);
    void excluirSelecionado();
    std::optional<Abastecimento> selecionado() const;

    ServicosPainel s_;
    std::unique_ptr<Concentrador> concentrador_;
    std::vector<Bico> bicos_;
    std::vector<Abastecimento> pendentes_;
    QLabel* lbStatus_ = nullptr;
    QLabel* lbIndicador_ = nullptr;
    QLabel* lbTituloPendentes_ = nullptr;
    QLabel* lbTituloBicos_ = nullptr;
    QTableWidget* gridBicos_ = nullptr;
    QTableWidget* gridPendentes_ = nullptr;
    QPushButton* btAfericao_ = nullptr;
    QPushButton* btPrecos_ = nullptr;
    QPushButton* btLerPreco_ = nullptr;
    QPushButton* btTrocarPreco_ = nullptr;
    QPushButton* btFecharPrecos_ = nullptr;
    QPushButton* btInserir_ = nullptr;
    QPushButton* btExcluir_ = nullptr;
    QPushButton* btFechar_ = nullptr;
    QCheckBox* ckLog_ = nullptr;
};

} // namespace valdoria::fuel
