#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace valdoria::mail {

// "Enviando Email": the progress of a message on its way, painted at once at each step.
class TFrmEmailView : public QDialog {
    Q_OBJECT
public:
    explicit TFrmEmailView(QWidget* parent = nullptr);

    void progresso(int percentual, const QString& informacao = {});
    void fechar();

    QProgressBar* barra() const { return barra_; }
    QLabel* informacao() const { return informacao_; }

private:
    QProgressBar* barra_ = nullptr;
    QLabel* informacao_ = nullptr;
};

} // namespace valdoria::mail
