/*
 * Checks operator and supervisor logins against the ADM table. validarAcesso sends the exact code
 * MESTRE to supervisor and everything else to operador; both fetch rows through encontrou and
 * compare INFO2 with conferirSenha. An accepted legacy password is rewritten as a hash by
 * substituirPorHash before the check returns, and definirSenha writes new hashes directly. Query
 * errors in the checks throw ErroAcesso, while definirSenha returns them as text.
 */
#include "controleacesso.h"

#include "data/contexto.h"
#include "data/database.h"
#include "senhas.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::auth {

namespace {

// Runs a bound query and tells whether it found a row; the row stays current in `q`.
bool encontrou(QSqlQuery& q, const QString& sql, const QVariantList& valores, const char* rotina)
{
    // Prepare and exec failures both throw with the routine name and the driver's message, so a
    // database fault is never read as a wrong password.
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
    // For example, " 12 " gives 12, while "1 2" or "A1" fails and is refused without a query.
    const int valor = codigo.trimmed().toInt(&numero);
    if (!numero || senha.isEmpty())
        return false;
    QSqlQuery q(db_.handle());
    if (!encontrou(q,
                   QStringLiteral("select * from adm\n"
                                  "where codigo = ?"),
                   {valor}, "validarAcesso"))
        return false;
    const QString armazenada = q.value(QStringLiteral("INFO2")).toString();
    const ConferenciaSenha conferencia = conferirSenha(armazenada, senha);
    if (conferencia == ConferenciaSenha::Recusada)
        return false;
    const QString nome = q.value(QStringLiteral("INFO1")).toString().trimmed();
    if (conferencia == ConferenciaSenha::AceitaLegada)
        substituirPorHash(QStringLiteral("codigo"), valor, armazenada, senha);
    // Only the login marker changes the logged-in operator; other callers just get the answer.
    if (marcador == MarcadorOperador) {
        ctx_.OperadorCodigo = valor;
        ctx_.OperadorNome = nome;
    }
    return true;
}

bool ControleAcesso::supervisor(const QString& senha)
{
    if (senha.isEmpty())
        return false;
    QSqlQuery q(db_.handle());
    // Each pass prepares the same query again for the next name, and a name with no row is
    // skipped.
    for (int n = 1; n <= 5; ++n) {
        const QString nome = CodigoSupervisor + QLatin1Char('_') + QString::number(n);
        if (!encontrou(q,
                       QStringLiteral("select * from adm\n"
                                      "where info1 = ?"),
                       {nome}, "validarAcesso"))
            continue;
        do {
            const QString armazenada = q.value(QStringLiteral("INFO2")).toString();
            const ConferenciaSenha conferencia = conferirSenha(armazenada, senha);
            // Inside a do-while, continue jumps to q.next(), so a refused row moves on to the next
            // row with the same name.
            if (conferencia == ConferenciaSenha::Recusada)
                continue;
            if (conferencia == ConferenciaSenha::AceitaLegada)
                substituirPorHash(QStringLiteral("info1"), nome, armazenada, senha);
            return true;
        } while (q.next());
    }
    return false;
}

void ControleAcesso::substituirPorHash(const QString& coluna, const QVariant& chave, const QString& antiga,
                                       const QString& senha)
{
    // Only the row still holding the plain text is touched; a failure leaves it for the next login.
    QSqlQuery q(db_.handle());
    // The column name is pasted into the text, so only the fixed column names passed by the two
    // checks belong here; the exec result is ignored.
    q.prepare(QStringLiteral("update adm set info2 = ? where %1 = ? and info2 = ?").arg(coluna));
    q.addBindValue(gerarHashSenha(senha));
    q.addBindValue(chave);
    q.addBindValue(antiga);
    q.exec();
}

QString ControleAcesso::definirSenha(data::Database& local, const QString& codigo, const QString& senha)
{
    if (senha.isEmpty())
        return QStringLiteral("A senha não pode ser vazia.");
    QSqlQuery q(local.handle());
    // Any code starting with MESTRE_ is taken as a supervisor row and bound as text; a MESTRE_
    // name with no row ends with the not-found message.
    const bool supervisor = codigo.startsWith(CodigoSupervisor + QLatin1Char('_'));
    bool numero = false;
    const int valor = codigo.toInt(&numero);
    if (!supervisor && !numero)
        return QStringLiteral("Código inválido: use o número do operador ou MESTRE_1 a MESTRE_5.");
    q.prepare(supervisor ? QStringLiteral("update adm set info2 = ? where info1 = ?")
                         : QStringLiteral("update adm set info2 = ? where codigo = ?"));
    q.addBindValue(gerarHashSenha(senha));
    q.addBindValue(supervisor ? QVariant(codigo) : QVariant(valor));
    if (!q.exec())
        return q.lastError().text().trimmed();
    if (q.numRowsAffected() < 1)
        return QStringLiteral("Operador não encontrado: %1").arg(codigo);
    return {};
}

} // namespace valdoria::auth
