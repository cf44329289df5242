/*
 * Counter value helpers: decimal cuts, item totals from derived quantities, text formats and the
 * consumer's one-line address.
 */
#include "valores.h"

#include "counter/itemimportado.h"
#include "fiscal/texto.h"

namespace valdoria::counter {

Decimal Truncar_Valor(int casas, Decimal valor)
{
    if (casas >= Decimal::Scale)
        return valor;
    return valor.truncate(casas);
}

Decimal totalDerivado(Decimal unitario, Decimal quantidade)
{
    // For example, 3.00 × 3.333333 = 9.999999 settles to 10.0000 and cuts to 10.00, where a plain
    // cut would give 9.99.
    return Truncar_Valor(2, (unitario * quantidade).roundHalfUp(4));
}

QString formatoValor(Decimal v) { return fiscal::formatarValor(v, 2); }
QString formatoQuantidade(Decimal v) { return fiscal::formatarValor(v, 3); }
QString formatoComparacao(Decimal v) { return fiscal::formatarDecimalSimples(v, 2); }

QString IdentificacaoConsumidor::enderecoCompleto() const
{
    // Empty parts are skipped: "Rua A", "", "Lins", "SP" gives "Rua A Lins/SP".
    QString texto = endereco;
    if (!bairro.isEmpty())
        texto += QLatin1Char(' ') + bairro;
    if (!cidade.isEmpty())
        texto += QLatin1Char(' ') + cidade;
    if (!uf.isEmpty())
        texto += QLatin1Char('/') + uf;
    return texto;
}

} // namespace valdoria::counter
