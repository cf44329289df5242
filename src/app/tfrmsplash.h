#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace valdoria::app {

// The start-up window: program name, version, a progress bar and a message line.
class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget* parent = nullptr);

    void mensagem(const QString& texto, int progresso = -1);  // painted at once

    QLabel* lb_mensagem = nullptr;
    QProgressBar* progresso = nullptr;
};

} // namespace valdoria::app
