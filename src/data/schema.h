#pragma once

#include <QString>
#include <QStringList>

namespace valdoria::data {

class Database;

enum class DatabaseKind { Local, Server };

// Builds the checkout database (DATPDV) and the back-office database (BASE) from the versioned
// scripts compiled into the program (db/local, db/server, db/demo). Each script runs once; the
// table ESQUEMA_SCRIPTS records which ones a database has had, so running again only applies
// scripts added since.
class SchemaInstaller {
public:
    explicit SchemaInstaller(DatabaseKind kind) : kind_(kind) {}

    QStringList scripts() const;     // resource paths of the schema scripts, in order
    QString demoScript() const;      // resource path of the demo data script

    // Applies the schema scripts the database has not had. Returns an error text or empty.
    QString applyPending(Database& db, QStringList* applied = nullptr) const;
    // Loads the demo data once. Returns an error text or empty.
    QString loadDemo(Database& db) const;

    // Creates the file (which must not exist), the schema and optionally the demo data.
    // On failure the half-made file is removed. Returns an error text or empty.
    QString create(const QString& database, const QString& user, const QString& password,
                   bool withDemo) const;

private:
    QString applyOne(Database& db, const QString& resource) const;
    DatabaseKind kind_;
};

} // namespace valdoria::data
