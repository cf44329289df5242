#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace valdoria::fiscal {

// The receipt buffer: the lines of the receipt or report being composed, with the font they are
// printed in. Composers fit their lines to `Colunas` themselves (see Ecf::EcfImprimirLinha).
class MemoCupom {
public:
    static constexpr int Colunas = 35;

    MemoCupom();

    void limpar() { linhas_.clear(); }
    void adicionar(const QString& linha) { linhas_.append(linha); }
    const QStringList& linhas() const { return linhas_; }
    qsizetype quantidade() const { return linhas_.size(); }
    QString texto() const { return linhas_.join(QLatin1Char('\n')); }

    const QFont& fonte() const { return fonte_; }
    void setFonte(const QFont& fonte) { fonte_ = fonte; }
    void setTamanhoFonte(int pontos) { fonte_.setPointSize(pontos); }

private:
    QStringList linhas_;
    QFont fonte_;
};

} // namespace valdoria::fiscal
