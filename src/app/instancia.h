#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace valdoria::app {

// One running copy per user and data folder. The first copy listens on a local socket; a later
// start finds it, asks it to come forward and ends.
class InstanciaUnica : public QObject {
    Q_OBJECT
public:
    explicit InstanciaUnica(QString chave, QObject* parent = nullptr);

    // The socket name for the current user and the program folder.
    static QString chavePara(const QString& pastaSistema);

    // True when this is the first copy (it then starts listening); false when another copy runs
    // and has been asked to come forward.
    bool primeira();

signals:
    void chamada();  // a later start asked this copy to come forward

private:
    void atender();

    QString chave_;
    QLocalServer servidor_;
};

} // namespace valdoria::app
