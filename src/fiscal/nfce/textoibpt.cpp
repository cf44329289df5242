/*
 * Builds the receipt's approximate-tax line from the totals gathered during the sale, and reads
 * the IBPT key from the back-office database.
 */
#include "fiscal/nfce/textoibpt.h"

#include "data/database.h"

#include <QSqlQuery>

namespace valdoria::fiscal::nfce {

QString Texto_IBPT(const TributosAproximados& t, const QString& chaveIbpt)
{
    QString texto = QStringLiteral("Trib aprox R$: ") + t.federal.toBrazilian(2)
        + QStringLiteral(" Federal, ") + t.estadual.toBrazilian(2) + QStringLiteral(" Estadual e ")
        + t.municipal.toBrazilian(2) + QStringLiteral(" Municipal Fonte:IBPT/FECOMERCIO RS ")
        + chaveIbpt.trimmed();
    // With 5 items, 5 without NCM adds " Falta NCM", 2 without NCM adds " (parcial) Falta NCM",
    // and 0 adds nothing.
    if (t.itensSemNcm > 0)
        texto += t.itensSemNcm >= t.itens ? QStringLiteral(" Falta NCM") : QStringLiteral(" (parcial) Falta NCM");
    return texto;
}

QString lerChaveIbpt(data::Database& servidor)
{
    if (!servidor.isOpen())
        return {};
    QSqlQuery q(servidor.handle());
    // Only the first row is read. A failed query or an empty table gives an empty key.
    if (!q.exec(QStringLiteral("select IBPT_CHAVE from C000001")) || !q.next())
        return {};
    return q.value(0).toString().trimmed();
}

} // namespace valdoria::fiscal::nfce
