#pragma once

#include "lookups/catalogo.h"

#include <QDialog>

class QLabel;
class QTableWidget;

namespace valdoria {
class Prompts;
}

namespace valdoria::counter {

// "GRADE DE PRODUTOS": the operator picks the size/colour of a grid product.
class TfrmGrade : public QDialog {
    Q_OBJECT
public:
    TfrmGrade(std::vector<lookups::GradeProduto> grade, Prompts& prompts, QWidget* parent = nullptr);

    // Index of the chosen row, -1 when there is none.
    int linhaEscolhida() const;
    QTableWidget* lista() const { return lista_; }

protected:
    void keyPressEvent(QKeyEvent* evento) override;
    void done(int resultado) override;

private:
    std::vector<lookups::GradeProduto> grade_;
    Prompts& prompts_;
    QTableWidget* lista_ = nullptr;
    QLabel* lb_selecionado_ = nullptr;
};

} // namespace valdoria::counter
