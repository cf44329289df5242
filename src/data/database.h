#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace valdoria::data {

struct ConnectionSettings {
    // A plain path opens the file in-process through the embedded engine; "host:path" or
    // "host/port:path" goes through a Firebird server.
    QString database;
    QString user = QStringLiteral("SYSDBA");
    QString password;
};

// One Firebird connection (Qt's QIBASE driver), UTF8, removed from Qt's registry on destruction.
// Statements run outside an explicit transaction commit at once.
class Database {
public:
    explicit Database(QString connectionName);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Returns an empty text on success, the driver's error otherwise.
    QString open(const ConnectionSettings& settings);
    void close();
    bool isOpen() const;

    QSqlDatabase handle() const;
    const QString& connectionName() const { return name_; }
    const ConnectionSettings& settings() const { return settings_; }
    // The server part of the database text ("" for a local file) and the path on it.
    QString serverName() const;
    QString path() const;

    QStringList tableNames() const;

private:
    QString name_;
    ConnectionSettings settings_;
};

// Scope of one local transaction: rolled back when left without commit().
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool active() const { return active_; }
    QString error() const { return error_; }
    bool commit();
    void rollback();

private:
    Database& db_;
    bool active_ = false;
    QString error_;
};

} // namespace valdoria::data
