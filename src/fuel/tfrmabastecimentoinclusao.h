#pragma once

#include "fuel/abastecimentos.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;

namespace valdoria::fuel {

// "ABASTECIMENTO - Inclusão/Alteração Manual": a fuelling typed in by the operator. F2 stores it
// (the dialog stays open for the next one when including), Esc closes.
class TfrmAbastecimentoInclusao : public QDialog {
    Q_OBJECT
public:
    // `gravar` stores the values; it returns an empty text on success, else the reason.
    TfrmAbastecimentoInclusao(std::optional<Abastecimento> alterar,
                              std::function<QString(const AbastecimentoManual&)> gravar, QWidget* parent);

    QLineEdit* campo(const QString& nome) const;
    void gravar();   // F2

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    std::optional<AbastecimentoManual> valores(QString* erro) const;

    bool alteracao_;
    std::function<QString(const AbastecimentoManual&)> gravar_;
    std::vector<std::pair<QString, QLineEdit*>> campos_;
    QLabel* lbMensagem_ = nullptr;
};

} // namespace valdoria::fuel
