/*
 * Spells an amount of reais in capitalised Portuguese words. valorPorExtenso rounds the amount to
 * cents and splits it into thousands, reais and cents. grupo spells each part from 1 to 999, and
 * the parts are joined with " e ", " Mil" and the currency words.
 */
#include "extenso.h"

#include <QStringList>

namespace valdoria::receivables {

namespace {

const char* const Unidades[] = {"", "Um", "Dois", "Três", "Quatro", "Cinco", "Seis", "Sete", "Oito", "Nove",
                                "Dez", "Onze", "Doze", "Treze", "Quatorze", "Quinze", "Dezesseis", "Dezessete",
                                "Dezoito", "Dezenove"};
const char* const Dezenas[] = {"", "", "Vinte", "Trinta", "Quarenta", "Cinquenta", "Sessenta", "Setenta", "Oitenta",
                               "Noventa"};
const char* const Centenas[] = {"", "Cento", "Duzentos", "Trezentos", "Quatrocentos", "Quinhentos", "Seiscentos",
                                "Setecentos", "Oitocentos", "Novecentos"};

// 1 to 999 in words.
QString grupo(int n)
{
    // 100 alone is "Cem"; 101 to 199 use "Cento", e.g. 150 gives "Cento e Cinquenta".
    if (n == 100)
        return QStringLiteral("Cem");
    QStringList partes;
    if (n / 100)
        partes << QString::fromUtf8(Centenas[n / 100]);
    const int resto = n % 100;
    // 1 to 19 have their own words; from 20 the tens word and the unit join with " e ", e.g. 34
    // gives "Trinta e Quatro".
    if (resto >= 1 && resto <= 19) {
        partes << QString::fromUtf8(Unidades[resto]);
    } else if (resto) {
        partes << QString::fromUtf8(Dezenas[resto / 10]);
        if (resto % 10)
            partes << QString::fromUtf8(Unidades[resto % 10]);
    }
    return partes.join(QStringLiteral(" e "));
}

} // namespace

QString valorPorExtenso(Decimal valor, QString* aviso)
{
    // Rounded half up to two places; dividing the raw value by one cent's raw size gives whole
    // cents, e.g. 1234,56 gives 123456.
    const std::int64_t centavosTotais = valor.roundHalfUp(2).raw() / (Decimal::One / 100);
    if (centavosTotais < 0 || centavosTotais > 99999999) {
        if (aviso)
            *aviso = QStringLiteral("O valor está fora do intervalo permitido.")
                     + QStringLiteral("O número deve ser maior ou igual a zero e menor que 999.999,99.")
                     + QStringLiteral(" Se não for corrigido o número não será escrito por extenso.");
        return {};
    }
    if (centavosTotais == 0)
        return {};
    // 123456 cents gives milhares 1, unidades 234 and centavos 56.
    const int milhares = int(centavosTotais / 100000);
    const int unidades = int(centavosTotais / 100 % 1000);
    const int centavos = int(centavosTotais % 100);

    QString texto;
    if (milhares) {
        texto = grupo(milhares);
        // With no reais below the thousand, the currency word ends here, e.g. 2000 gives "Dois Mil
        // Reais.".
        texto += unidades ? QStringLiteral(" Mil, ") : QStringLiteral(" Mil Reais");
    }
    if (unidades) {
        // "Mil e Cinquenta", "Mil e Duzentos" read without the comma.
        if (milhares && (unidades < 100 || unidades % 100 == 0))
            texto.replace(texto.size() - 2, 2, QStringLiteral(" e "));
        texto += grupo(unidades);
        // Singular only for exactly one real: 1 gives "Um Real", while 1001 gives "Um Mil e Um
        // Reais".
        texto += (unidades == 1 && !milhares) ? QStringLiteral(" Real") : QStringLiteral(" Reais");
    }
    if (centavos) {
        // An amount under one real starts straight with the cents, e.g. 0,01 gives "Um Centavo.".
        if (!texto.isEmpty())
            texto += QStringLiteral(", e ");
        texto += grupo(centavos) + (centavos == 1 ? QStringLiteral(" Centavo.") : QStringLiteral(" Centavos."));
    } else {
        texto += QLatin1Char('.');
    }
    return texto;
}

} // namespace valdoria::receivables
