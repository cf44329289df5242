/*
 * Turns the [PDV] Caixa text into a three-digit checkout identity, or into a failure that quotes
 * the refused text.
 */
#include "identidadecaixa.h"

namespace valdoria::backoffice {

Resultado<QString> identidadeCaixa(const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return Resultado<QString>::ok(QStringLiteral("001"));
    // Only one to three ASCII digits pass, so signs, letters and "1000" give 0 and are refused, as
    // does "0". For example, "7" becomes "007".
    bool numero = t.size() <= 3;
    for (const QChar c : t)
        numero = numero && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int n = numero ? t.toInt() : 0;
    if (n < 1 || n > 999)
        return Resultado<QString>::falha(QStringLiteral("Identificação do caixa inválida em [PDV] Caixa: \"") + t
                                         + QStringLiteral("\". Informe um número de 1 a 999."));
    return Resultado<QString>::ok(QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')));
}

} // namespace valdoria::backoffice
