#pragma once

#include <QColor>
#include <QString>
#include <functional>

namespace valdoria::counter {

// Colours and icons of the operator message line.
namespace Cor {
inline const QColor Azul{0, 105, 210};
inline const QColor Vermelho{Qt::red};
inline const QColor Amarelo{Qt::yellow};
inline const QColor Branco{Qt::white};
inline const QColor Preto{Qt::black};
}

enum Icone {
    IconeNenhum = 0, IconeLivre = 1, IconeErro = 2, IconeOk = 3, IconeAviso = 4, IconeInformacao = 5,
    IconeFechado = 6, IconeExcluir = 7, IconePergunta = 8, IconePagamento = 9, IconeCliente = 10,
    IconePeso = 11
};

struct Mensagem {
    QString texto;
    QColor cor = Cor::Azul;
    int icone = IconeNenhum;
};

// The message line every counter routine reports through. The screen listens and draws it.
class LinhaMensagem {
public:
    void Imprime_display(const QString& texto, const QColor& cor, int icone);
    void Imprime_display_anterior();
    // Shows a short refusal for `ms` milliseconds, then the previous message returns.
    void breve(const QString& texto, const QColor& cor, int icone, int ms);

    const Mensagem& atual() const { return atual_; }
    const Mensagem& anterior() const { return anterior_; }

    std::function<void(const Mensagem&)> aoMudar;
    std::function<void(int ms)> esperar;

private:
    void mostrar();

    Mensagem atual_;
    Mensagem anterior_;
};

} // namespace valdoria::counter
