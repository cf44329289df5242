#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

namespace valdoria::data {
class Database;
}

namespace valdoria::testing {

// A folder of its own for one test, removed afterwards.
class TestFolder {
public:
    TestFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

enum class Template { LocalEmpty, LocalDemo, ServerEmpty, ServerDemo };

// Copies a prepared database template into `folder` under `name` and returns its path. Much faster
// than running the schema scripts for every test.
QString freshDatabase(Template kind, const TestFolder& folder, const QString& name = {});

// The loopback Firebird server of the test run.
struct TestServer {
    int port = 0;
    QString password;
    QString database;   // path on the server
    bool available() const { return port > 0; }
    QString connectionText() const;   // "127.0.0.1/port:path"
};
TestServer testServer();

// Runs one statement with its bound values and gives the first column of the first row (an empty
// value for other statements); a failing statement fails the test with the engine's message.
QVariant sql(data::Database& db, const QString& texto, const QVariantList& parametros = {});

// Folder of the source tree (fixtures, db scripts).
QString sourceDir();

} // namespace valdoria::testing
