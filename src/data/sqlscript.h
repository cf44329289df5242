#pragma once

#include <QString>
#include <QStringList>

namespace valdoria::data {

class Database;

// Cuts a Firebird isql script into statements: honours SET TERM, skips whole-line "--" comments
// and isql's own commands (SET TERM, SET AUTODDL, COMMIT ...), keeps terminators inside quoted
// strings. The statements come back without their terminator.
QStringList splitIsqlScript(const QString& script);

struct ScriptResult {
    bool ok = true;
    QString statement;   // the failing statement
    QString error;
};

// Runs each statement of an isql script on the connection, each committed on its own (Firebird
// wants metadata committed before the next statement uses it). Stops at the first error.
ScriptResult runIsqlScript(Database& db, const QString& script);

} // namespace valdoria::data
