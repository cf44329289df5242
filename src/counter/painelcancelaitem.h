#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;

namespace valdoria::counter {

class CancelamentoVenda;

// The cancel-item panel: asks the item number, shows what it found and asks for confirmation.
class PainelCancelaItem : public QFrame {
    Q_OBJECT
public:
    PainelCancelaItem(CancelamentoVenda& cancelamento, QWidget* pai);

    // Opens with the number editor at 0, focused and selected.
    void abrir();
    QLineEdit* editor() const { return editor_; }
    QPushButton* sim() const { return sim_; }
    QPushButton* nao() const { return nao_; }
    QLabel* rotulo() const { return rotulo_; }
    QString numero() const;

signals:
    void itemEncontrado(int linha);        // the row to select in the coupon grid
    void confirmado(const QString& numero);// "Sim": the password panel takes over
    void saiu();                           // Esc or "Não"

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void enter();
    void sair();

    CancelamentoVenda& cancelamento_;
    QLabel* rotulo_ = nullptr;
    QLineEdit* editor_ = nullptr;
    QPushButton* sim_ = nullptr;
    QPushButton* nao_ = nullptr;
};

} // namespace valdoria::counter
