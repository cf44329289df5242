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

    // Makes what the open batch of statements did durable now and ends it (see LoteComandos); true
    // when there is none or its commit went through.
    bool gravarLote();

private:
    friend class Transaction;
    friend class LoteComandos;
    QString name_;
    ConnectionSettings settings_;
    class LoteComandos* lote_ = nullptr;
    bool emTransacao_ = false;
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

// A run of statements that would each commit on their own (each commit a forced write) grouped
// in one transaction, committed when the scope ends or when gravarLote() is called. For stretches
// that read and at most write what must become durable together, never around what must be
// durable before something else happens: call gravarLote() first. A Transaction opened meanwhile
// (a timer's work during a dialog) first commits the batch, so its own commit keeps its meaning.
// Inside a Transaction or another batch it does nothing.
class LoteComandos {
public:
    explicit LoteComandos(Database& db);
    ~LoteComandos();
    LoteComandos(const LoteComandos&) = delete;
    LoteComandos& operator=(const LoteComandos&) = delete;

private:
    friend class Database;
    bool encerrar();
    Database& db_;
    bool ativo_ = false;
};

} // namespace valdoria::data
