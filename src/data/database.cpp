/*
 * Wraps one named QIBASE connection and the two scopes that group statements on it. Database keeps
 * the registry name and the settings. Transaction and LoteComandos coordinate through its lote_
 * and emTransacao_ fields so that only one of them holds a transaction on the connection at a
 * time. A Transaction first commits an open batch, and a batch does not start while a Transaction
 * or another batch is open.
 */
#include "database.h"

#include <QSqlError>

namespace valdoria::data {

namespace {

// Splits "host/port:path" or "host:path" into its server and path; a plain path has no server.
// A drive letter ("C:\x" or "C:/x") is a path, not a host.
std::pair<QString, QString> splitDatabase(const QString& text)
{
    const auto colon = text.indexOf(QLatin1Char(':'));
    // A colon at -1 (none) or at 1 (a drive letter, as in "C:\x") means a plain path;
    // "srv/3050:/d.fdb" splits into "srv/3050" and "/d.fdb".
    if (colon <= 1)
        return {QString(), text};
    return {text.left(colon), text.mid(colon + 1)};
}

} // namespace

Database::Database(QString connectionName) : name_(std::move(connectionName))
{
    // Registers the connection under its name; handle() later looks it up without opening it.
    QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name_);
}

Database::~Database()
{
    close();
    QSqlDatabase::removeDatabase(name_);
}

QString Database::open(const ConnectionSettings& settings)
{
    close();
    settings_ = settings;
    QSqlDatabase db = handle();
    db.setDatabaseName(settings.database);
    // An empty user falls back to SYSDBA.
    db.setUserName(settings.user.isEmpty() ? QStringLiteral("SYSDBA") : settings.user);
    db.setPassword(settings.password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!db.open())
        return db.lastError().text().trimmed();
    return {};
}

void Database::close()
{
    if (QSqlDatabase::contains(name_)) {
        // The false argument keeps the lookup from opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            db.close();
    }
}

bool Database::isOpen() const { return handle().isOpen(); }

QSqlDatabase Database::handle() const { return QSqlDatabase::database(name_, false); }

QString Database::serverName() const { return splitDatabase(settings_.database).first; }

QString Database::path() const { return splitDatabase(settings_.database).second; }

QStringList Database::tableNames() const { return handle().tables(QSql::Tables); }

Transaction::Transaction(Database& db) : db_(db)
{
    // Any batch's transaction is committed first; if that fails, no transaction starts and
    // active() stays false.
    if (!db_.gravarLote()) {
        error_ = db_.handle().lastError().text();
        return;
    }
    active_ = db_.handle().transaction();
    if (!active_)
        error_ = db_.handle().lastError().text();
    // Marks the connection so that a LoteComandos opened inside this scope does nothing.
    db_.emTransacao_ = active_;
}

Transaction::~Transaction()
{
    if (active_)
        rollback();
}

bool Transaction::commit()
{
    if (!active_)
        return false;
    // Cleared before the commit so the destructor does not roll back afterwards, whatever the
    // outcome.
    active_ = false;
    db_.emTransacao_ = false;
    if (!db_.handle().commit()) {
        error_ = db_.handle().lastError().text();
        // A failed commit is rolled back here and reported through false and error().
        db_.handle().rollback();
        return false;
    }
    return true;
}

void Transaction::rollback()
{
    if (active_) {
        active_ = false;
        db_.emTransacao_ = false;
        db_.handle().rollback();
    }
}

bool Database::gravarLote()
{
    return lote_ == nullptr || lote_->encerrar();
}

LoteComandos::LoteComandos(Database& db) : db_(db)
{
    // Inside another batch, inside a Transaction or on a closed connection, ativo_ stays false and
    // encerrar() just returns true.
    if (db_.lote_ || db_.emTransacao_ || !db_.isOpen())
        return;
    ativo_ = db_.handle().transaction();
    if (ativo_)
        db_.lote_ = this;
}

LoteComandos::~LoteComandos()
{
    // The commit's outcome is dropped here; callers who need it call gravarLote() beforehand.
    encerrar();
}

bool LoteComandos::encerrar()
{
    if (!ativo_)
        return true;
    ativo_ = false;
    // Unregistered first, so gravarLote and later scopes see no batch even if the commit fails.
    db_.lote_ = nullptr;
    if (db_.handle().commit())
        return true;
    db_.handle().rollback();
    return false;
}

} // namespace valdoria::data
