/*
 * Answers the NFC-e builder's look-ups from the local database: the fiscal benefit code for a CST
 * and CFOP, and the CEST for an NCM prefix. consultasDoBanco wraps these two in callbacks.
 * versaoPrograma derives a version text from a file's modification date.
 */
#include "fiscal/nfce/consultas.h"

#include "data/database.h"

#include <QFileInfo>
#include <QSqlQuery>

namespace valdoria::fiscal::nfce {

QString beneficioFiscal(data::Database& local, const QString& cst, const QString& cfop)
{
    bool okCst = false, okCfop = false;
    // Both values are compared as numbers, so "060" and " 60" find the same CST row.
    const int c = cst.trimmed().toInt(&okCst);
    const int f = cfop.trimmed().toInt(&okCfop);
    if (!okCst || !okCfop)
        return {};
    QSqlQuery q(local.handle());
    q.prepare(QStringLiteral("SELECT COD_BENEFICIO FROM BENEFICIO_FISCAL WHERE CST = ? AND CFOP = ?"));
    q.addBindValue(c);
    q.addBindValue(f);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0).toString().trimmed();
}

QString cestDoNcm(data::Database& local, const QString& ncmPrefixo)
{
    QSqlQuery q(local.handle());
    q.prepare(QStringLiteral("select cest from tab_cest where NCM = ?"));
    q.addBindValue(ncmPrefixo);
    if (!q.exec())
        return {};
    // The first non-empty CEST wins; blank rows are skipped.
    while (q.next())
        if (const QString cest = q.value(0).toString().trimmed(); !cest.isEmpty())
            return cest;
    return {};
}

ConsultasNFCe consultasDoBanco(data::Database& local)
{
    ConsultasNFCe c;
    // The callbacks hold a reference to the database, so the database must outlive the returned
    // ConsultasNFCe.
    c.cestPorNcm = [&local](const QString& ncm) { return cestDoNcm(local, ncm); };
    c.beneficioFiscal = [&local](const QString& cst, const QString& cfop) {
        return beneficioFiscal(local, cst, cfop);
    };
    return c;
}

QString versaoPrograma(const QString& arquivoPrograma)
{
    const QDateTime data = QFileInfo(arquivoPrograma).lastModified();
    // A missing file has no valid date and gives empty text.
    return data.isValid() ? data.toString(QStringLiteral("ddMMyyyy")) : QString();
}

} // namespace valdoria::fiscal::nfce
