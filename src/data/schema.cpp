/*
 * Installs and upgrades a database's schema from SQL scripts compiled into the program as Qt
 * resources. applyPending first checks the database's kind with verificarTipoBanco, then makes
 * sure the bookkeeping table ESQUEMA_SCRIPTS exists, then passes each script of the kind's folder,
 * in file-name order, to applyOne. applyOne skips a script whose file name is already recorded,
 * runs it through runIsqlScript and records its name only after it succeeded. loadDemo takes the
 * same path with the single demo script, and create makes a new database, applies the schema and
 * the optional demo on a connection of its own, and deletes a local file when any step fails.
 */
#include "schema.h"

#include "database.h"
#include "firebird.h"
#include "sqlscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace valdoria::data {

namespace {

// A resource that cannot be opened and an empty one both give empty text, which applyOne reports
// as a script not found.
QString readResource(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Table names are compared case-insensitively, so an existing table is never created twice; the
// error text of the CREATE comes back trimmed, empty on success.
QString ensureBookkeeping(Database& db)
{
    for (const QString& t : db.tableNames())
        if (t.compare(QLatin1String("ESQUEMA_SCRIPTS"), Qt::CaseInsensitive) == 0)
            return {};
    QSqlQuery q(db.handle());
    if (!q.exec(QStringLiteral("CREATE TABLE ESQUEMA_SCRIPTS (ARQUIVO VARCHAR(100) NOT NULL PRIMARY KEY, "
                               "APLICADO TIMESTAMP DEFAULT CURRENT_TIMESTAMP)")))
        return q.lastError().text().trimmed();
    return {};
}

// A failing query counts as "not applied" just like a missing row, so a lookup error makes the
// script run again.
bool alreadyApplied(Database& db, const QString& name)
{
    QSqlQuery q(db.handle());
    q.prepare(QStringLiteral("SELECT 1 FROM ESQUEMA_SCRIPTS WHERE ARQUIVO = ?"));
    q.addBindValue(name);
    return q.exec() && q.next();
}

// True as soon as any one of the names is among the tables, ignoring case.
bool temTabela(const QStringList& tabelas, std::initializer_list<const char*> nomes)
{
    for (const char* nome : nomes)
        if (tabelas.contains(QLatin1String(nome), Qt::CaseInsensitive))
            return true;
    return false;
}

// The kind the database records, upper-cased; empty when it records none.
QString tipoGravado(Database& db, const QStringList& tabelas)
{
    // Without a TIPO_BANCO table the result is empty and verificarTipoBanco falls back to judging
    // by the tables present.
    if (!temTabela(tabelas, {"TIPO_BANCO"}))
        return {};
    QSqlQuery q(db.handle());
    // Only the first row is read; a failed query or an empty table also gives empty text.
    if (!q.exec(QStringLiteral("SELECT TIPO FROM TIPO_BANCO")) || !q.next())
        return {};
    return q.value(0).toString().trimmed().toUpper();
}

} // namespace

QString nomeTipoBanco(DatabaseKind kind)
{
    return kind == DatabaseKind::Local ? QStringLiteral("PDV") : QStringLiteral("RETAGUARDA");
}

QString verificarTipoBanco(Database& db, DatabaseKind kind)
{
    const QStringList tabelas = db.tableNames();
    const QString esperado = nomeTipoBanco(kind);
    QString tipo = tipoGravado(db, tabelas);
    // A recorded kind wins; the table test below runs only when nothing is recorded.
    if (tipo.isEmpty()) {
        const bool pdv = temTabela(tabelas, {"CONFIG_PDV", "CUPOM_TEMP"});
        const bool retaguarda = temTabela(tabelas, {"C000001", "C000044"});
        // Both sets of tables at once leave the kind unknown, so the database is refused rather
        // than guessed.
        if (pdv && retaguarda)
            return QStringLiteral("O banco de dados %1 tem tabelas de PDV e de RETAGUARDA: não é possível saber de que "
                                  "tipo ele é. Nenhuma alteração foi feita nele.")
                .arg(db.settings().database);
        if (pdv)
            tipo = nomeTipoBanco(DatabaseKind::Local);
        else if (retaguarda)
            tipo = nomeTipoBanco(DatabaseKind::Server);
    }
    // Empty here means none of the four marker tables exist, as in a new database, so either kind
    // of script may run.
    if (tipo.isEmpty() || tipo == esperado)
        return {};
    return QStringLiteral("O banco de dados %1 é um banco de %2 e não recebe as atualizações de %3. Nenhuma "
                          "alteração foi feita nele.")
        .arg(db.settings().database, tipo, esperado);
}

QStringList SchemaInstaller::scripts() const
{
    const QString folder = kind_ == DatabaseKind::Local ? QStringLiteral(":/db/local")
                                                        : QStringLiteral(":/db/server");
    QStringList out;
    // QDir::Name sorts by name, so scripts apply in that order: "010_base.sql" runs before
    // "020_vendas.sql", but "9.sql" would run after "10.sql".
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        out << folder + QLatin1Char('/') + name;
    return out;
}

QString SchemaInstaller::demoScript() const
{
    return kind_ == DatabaseKind::Local ? QStringLiteral(":/db/demo/local_demo.sql")
                                        : QStringLiteral(":/db/demo/server_demo.sql");
}

QString SchemaInstaller::applyOne(Database& db, const QString& resource) const
{
    const QString name = QFileInfo(resource).fileName();
    // Scripts already recorded are skipped, which is what makes every later run apply only scripts
    // added since.
    if (alreadyApplied(db, name))
        return {};
    const QString script = readResource(resource);
    if (script.isEmpty())
        return QStringLiteral("Script %1 não encontrado no programa.").arg(name);
    // Statements are committed one by one, so when a script fails part way its earlier statements
    // stay, its name is not recorded and the next run starts that whole script again.
    const ScriptResult r = runIsqlScript(db, script);
    if (!r.ok)
        return QStringLiteral("Erro no script %1:\n%2\n\nSQL: %3").arg(name, r.error, r.statement);
    QSqlQuery q(db.handle());
    // The name is recorded only after the whole script succeeded.
    q.prepare(QStringLiteral("INSERT INTO ESQUEMA_SCRIPTS (ARQUIVO) VALUES (?)"));
    q.addBindValue(name);
    if (!q.exec())
        return q.lastError().text().trimmed();
    return {};
}

QString SchemaInstaller::applyPending(Database& db, QStringList* applied) const
{
    // The kind check comes before any write, so a database of the other kind is left untouched,
    // bookkeeping table included.
    if (QString e = verificarTipoBanco(db, kind_); !e.isEmpty())
        return e;
    if (QString e = ensureBookkeeping(db); !e.isEmpty())
        return e;
    for (const QString& resource : scripts()) {
        // Whether the script was recorded is read before applyOne runs, so the applied list gets
        // only the scripts run this time.
        const bool had = alreadyApplied(db, QFileInfo(resource).fileName());
        if (QString e = applyOne(db, resource); !e.isEmpty())
            return e;
        if (!had && applied)
            *applied << QFileInfo(resource).fileName();
    }
    return {};
}

QString SchemaInstaller::loadDemo(Database& db) const
{
    if (QString e = verificarTipoBanco(db, kind_); !e.isEmpty())
        return e;
    if (QString e = ensureBookkeeping(db); !e.isEmpty())
        return e;
    // The demo script is recorded in ESQUEMA_SCRIPTS under its own file name, so a second loadDemo
    // does nothing.
    return applyOne(db, demoScript());
}

QString SchemaInstaller::create(const QString& database, const QString& user,
                                const QString& password, bool withDemo) const
{
    // A file path has no colon or a drive-letter colon at index 1: "C:\dados\x.fdb" is local,
    // while "servidor:/dados/x.fdb" has its colon at index 8 and is on a server.
    const bool local = !database.contains(QLatin1Char(':')) || database.indexOf(QLatin1Char(':')) == 1;
    if (local && QFileInfo::exists(database))
        return QStringLiteral("O arquivo %1 já existe.").arg(database);
    // Missing folders are created only for local paths; a server path is left for the server to
    // resolve.
    if (local && !QFileInfo(database).absoluteDir().exists()
        && !QDir().mkpath(QFileInfo(database).absolutePath()))
        return QStringLiteral("Não foi possível criar a pasta de %1.").arg(database);
    if (QString e = createDatabase(database, user, password); !e.isEmpty())
        return e;
    QString error;
    {
        // A UUID in the connection name keeps it apart from every other open connection, and the
        // inner block destroys it before the file is removed below.
        Database db(QStringLiteral("schema-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        error = db.open({database, user, password});
        if (error.isEmpty())
            error = applyPending(db);
        if (error.isEmpty() && withDemo)
            error = loadDemo(db);
        db.close();
    }
    // Only a local file is deleted after a failure; a database on a server stays as it is.
    if (!error.isEmpty() && local)
        QFile::remove(database);
    return error;
}

} // namespace valdoria::data
