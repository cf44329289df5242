/*
 * Shared test helpers. sql runs one prepared statement and returns the first column of its first
 * row. freshDatabase copies a Firebird template from VALDORIA_TEMPLATES into a test folder.
 * testServer reads the shared server's port, password and database from server.env under
 * VALDORIA_TEST_WORK.
 */
#include "testdb.h"

#include "data/database.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <stdexcept>

namespace valdoria::testing {

// Parameters bind positionally, in the order of the '?' marks. A failed statement records a test
// failure without aborting, and returns a null QVariant.
QVariant sql(data::Database& db, const QString& texto, const QVariantList& parametros)
{
    QSqlQuery q(db.handle());
    q.prepare(texto);
    for (const QVariant& v : parametros)
        q.addBindValue(v);
    if (!q.exec()) {
        ADD_FAILURE() << texto.toStdString() << ": " << q.lastError().text().toStdString();
        return {};
    }
    // Non-selects, and selects with no rows, return a null QVariant.
    return q.isSelect() && q.next() ? q.value(0) : QVariant();
}

TestFolder::TestFolder() : dir_(QDir::tempPath() + QStringLiteral("/valdoria-test-XXXXXX")) {}

// An empty name keeps the template's file name. A missing template throws instead of returning a
// path.
QString freshDatabase(Template kind, const TestFolder& folder, const QString& name)
{
    const char* file = nullptr;
    switch (kind) {
    case Template::LocalEmpty: file = "local_empty.fdb"; break;
    case Template::LocalDemo: file = "local_demo.fdb"; break;
    case Template::ServerEmpty: file = "server_empty.fdb"; break;
    case Template::ServerDemo: file = "server_demo.fdb"; break;
    }
    const QString source = qEnvironmentVariable("VALDORIA_TEMPLATES") + QLatin1Char('/') + QLatin1String(file);
    const QString target = folder.file(name.isEmpty() ? QLatin1String(file) : name);
    if (!QFile::copy(source, target))
        throw std::runtime_error(("database template missing: " + source).toStdString());
    // Owner read/write only, whatever permissions the template file had.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

QString TestServer::connectionText() const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(port).arg(database);
}

TestServer testServer()
{
    TestServer s;
    QFile f(qEnvironmentVariable("VALDORIA_TEST_WORK") + QStringLiteral("/server/server.env"));
    // Without the file, the server fields keep their defaults.
    if (!f.open(QIODevice::ReadOnly))
        return s;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const auto eq = line.indexOf('=');
        // Lines without '=' are skipped; unknown keys are ignored.
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        if (key == "PORT")
            s.port = value.toInt();
        else if (key == "PASSWORD")
            s.password = value;
        else if (key == "DATABASE")
            s.database = value;
    }
    return s;
}

QString sourceDir() { return qEnvironmentVariable("VALDORIA_SOURCE_DIR"); }

} // namespace valdoria::testing
