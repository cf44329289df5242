#pragma once

#include <QDialog>

class QLabel;

namespace valdoria::auth {

// "Aguarde!" window shown during long steps. Shown and hidden by the caller, painted at once, with
// the hourglass cursor while it is up.
class TfrmMsg_Operador : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsg_Operador(QWidget* parent = nullptr);
    ~TfrmMsg_Operador() override;

    QLabel* lb_msg = nullptr;

    void mostrar(const QString& mensagem);  // sets lb_msg, shows and paints
    void mostrar();
    void esconder();

private:
    bool cursorSalvo_ = false;
};

} // namespace valdoria::auth
