/*
 * Keeps an in-memory list of tax-rate codes and their rates as fractions. Both lookups scan the
 * list in insertion order and return the first match; inserir does not check for duplicates, so an
 * earlier row shadows a later one with the same code or rate.
 */
#include "aliquotas.h"

namespace valdoria::data {

void TabelaAliquotas::preencherPadrao()
{
    linhas_.clear();
    const char* taxas[] = {"0017", "0007", "0012", "0025", "0000"};
    int posicao = 1;
    for (const char* taxa : taxas) {
        const QString t = QLatin1String(taxa);
        // Position 1 padded to "01", then "T" and the rate text: "0007" gives code "02T0007" and
        // rate 7 / 100 = 0.07.
        inserir(QString::number(posicao++).rightJustified(2, QLatin1Char('0')) + QLatin1Char('T') + t,
                Decimal::fromInt(t.toInt()) / Decimal::fromInt(100));
    }
}

void TabelaAliquotas::inserir(const QString& codigo, Decimal aliquota)
{
    linhas_.push_back({codigo, aliquota});
}

std::optional<Decimal> TabelaAliquotas::aliquota(const QString& codigo) const
{
    for (const Linha& l : linhas_)
        if (l.Codigo == codigo)
            return l.Aliquota;
    return std::nullopt;
}

std::optional<QString> TabelaAliquotas::codigo(Decimal aliquota) const
{
    for (const Linha& l : linhas_)
        if (l.Aliquota == aliquota)
            return l.Codigo;
    return std::nullopt;
}

} // namespace valdoria::data
