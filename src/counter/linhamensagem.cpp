/*
 * Keeps the current and previous operator messages, reports each change through aoMudar, and lets
 * breve show a message, wait through esperar, then swap the previous one back.
 */
#include "linhamensagem.h"

namespace valdoria::counter {

void LinhaMensagem::Imprime_display(const QString& texto, const QColor& cor, int icone)
{
    anterior_ = atual_;
    // The old message becomes the previous one first, so one Imprime_display_anterior restores it;
    // icon numbers outside 1 to 11 become IconeNenhum.
    atual_ = Mensagem{texto, cor, (icone >= 1 && icone <= 11) ? icone : IconeNenhum};
    mostrar();
}

void LinhaMensagem::Imprime_display_anterior()
{
    std::swap(atual_, anterior_);
    mostrar();
}

void LinhaMensagem::breve(const QString& texto, const QColor& cor, int icone, int ms)
{
    Imprime_display(texto, cor, icone);
    if (esperar)
        esperar(ms);
    Imprime_display_anterior();
}

void LinhaMensagem::mostrar()
{
    if (aoMudar)
        aoMudar(atual_);
}

} // namespace valdoria::counter
