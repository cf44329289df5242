#pragma once

#include "fiscal/gestao/notafiscal.h"

#include <QDialog>

class QLabel;
class QTableWidget;
class QTabWidget;

namespace valdoria::fiscal::gestao {

// "Nota Fiscal Eletrônica do Comércio - NFC-e": one recorded document, its items and protocols,
// shown read only.
class Tfrmnotafiscal : public QDialog {
    Q_OBJECT
public:
    Tfrmnotafiscal(const DetalheNota& nota, QWidget* pai = nullptr);

    QLabel* lbSituacao() const { return situacao_; }
    QTableWidget* gradeItens() const { return itens_; }
    // The text shown beside a label ("Número", "Protocolo:", ...); empty when there is none.
    QString valor(const QString& rotulo) const;

private:
    QLabel* situacao_ = nullptr;
    QTableWidget* itens_ = nullptr;
    QTabWidget* abas_ = nullptr;
};

} // namespace valdoria::fiscal::gestao
