#include "controleacesso.h"

#include "data/contexto.h"
#include "data/database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::auth {

namespace {

// Runs a bound query and tells whether it found a row; the row stays current in `q`.
bool encontrou(QSqlQuery& q, const QString& sql, const QVariantList& valores, const char* rotina)
{
    if (!q.prepare(sql)) {
        throw ErroAcesso(QStringLiteral("%1: %2").arg(QLatin1String(rotina), q.lastError().text()).toStdString());
    }
    for (const QVariant& v : valores)
        q.addBindValue(v);
    if (!q.exec())
        throw ErroAcesso(QStringLiteral("%1: %2").arg(QLatin1String(rotina), q.lastError().text()).toStdString());
    return q.next();
}

} // namespace

bool ControleAcesso::validarAcesso(const QString& codigo, const QString& senha, const QString& marcador)
{
    if (codigo == CodigoSupervisor)
        return supervisor(senha);
    return operador(codigo, senha, marcador);
}

bool ControleAcesso::operador(const QString& codigo, const QString& senha, const QString& marcador)
{
    // The code field also takes blanks; around the number they mean nothing, inside it the code
    // is simply not one of ours.
    bool numero = false;
    const int valor = codigo.trimmed().toInt(&numero);
    if (!numero)
        return false;
    QSqlQuery q(db_.handle());
    if (!encontrou(q,
                   QStringLiteral("select * from adm\n"
                                  "where codigo = ?\n"
                                  "and info2 = ?"),
                   {valor, senha}, "validarAcesso"))
        return false;
    if (marcador == MarcadorOperador) {
        ctx_.OperadorCodigo = valor;
        ctx_.OperadorNome = q.value(QStringLiteral("INFO1")).toString().trimmed();
    }
    return true;
}

bool ControleAcesso::supervisor(const QString& senha)
{
    QSqlQuery q(db_.handle());
    for (int n = 1; n <= 5; ++n) {
        const QString nome = CodigoSupervisor + QLatin1Char('_') + QString::number(n);
        if (encontrou(q,
                      QStringLiteral("select * from adm\n"
                                     "where info1 = ?\n"
                                     "and info2 = ?"),
                      {nome, senha}, "validarAcesso"))
            return true;
    }
    return false;
}

} // namespace valdoria::auth
