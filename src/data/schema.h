#pragma once

#include <QString>
#include <QStringList>

namespace valdoria::data {

class Database;

enum class DatabaseKind { Local, Server };

// The name a database of this kind records in its table TIPO_BANCO: "PDV" or "RETAGUARDA".
QString nomeTipoBanco(DatabaseKind kind);

// Whether scripts of `kind` may run on the database: empty text when they may, otherwise the
// reason, naming the database. A database says its kind in TIPO_BANCO; one that does not yet is
// judged by its tables (the checkout's CONFIG_PDV and CUPOM_TEMP, the back office's C000001 and
// C000044). A database with none of them (a new one) takes scripts of either kind. Reads only.
QString verificarTipoBanco(Database& db, DatabaseKind kind);

// Builds the checkout database (DATPDV) and the back-office database (BASE) from the versioned
// scripts compiled into the program (db/local, db/server, db/demo). Each script runs once; the
// table ESQUEMA_SCRIPTS records which ones a database has had, so running again only applies
// scripts added since. A database of the other kind is refused before anything is written to it.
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
