/*
 * Cuts Firebird isql scripts into single statements and runs them in order on a connection.
 * splitIsqlScript walks the text line by line and character by character, tracking quoted strings
 * and the current terminator, which SET TERM may change mid-script; runIsqlScript executes each
 * resulting statement separately and stops at the first failure.
 */
#include "sqlscript.h"

#include "database.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::data {

namespace {

// The whole trimmed statement must match, so only isql's own COMMIT and SET commands are dropped;
// any other statement starting with SET is kept.
bool isIsqlCommand(const QString& statement)
{
    static const QRegularExpression re(
        QStringLiteral("^(COMMIT(\\s+WORK)?|SET\\s+(AUTODDL|NAMES|SQL\\s+DIALECT|ECHO|LIST|BAIL|STATS|PLAN|COUNT|HEADING|WARNINGS)\\b.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re.match(statement.trimmed()).hasMatch();
}

} // namespace

QStringList splitIsqlScript(const QString& script)
{
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    QString terminator = QStringLiteral(";");
    QString current;
    bool inString = false;
    const QStringList lines = script.split(QLatin1Char('\n'));
    // The line is a copy, so chopping the carriage return of CRLF text does not touch the script.
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A whole-line "--" comment is skipped only outside a quoted string; inside one it belongs
        // to the string.
        if (!inString && current.trimmed().isEmpty() && line.trimmed().startsWith(QLatin1String("--")))
            continue;
        if (!inString && line.trimmed().startsWith(QLatin1String("--")))
            continue;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            // A doubled quote ('') toggles the state twice and leaves it unchanged, so escaped
            // quotes stay within the string.
            if (c == QLatin1Char('\'')) {
                inString = !inString;
                current += c;
                continue;
            }
            // The terminator may be several characters; the index then jumps past all of them.
            if (!inString && line.mid(i, terminator.size()) == terminator) {
                const QString statement = current.trimmed();
                current.clear();
                i += terminator.size() - 1;
                if (statement.isEmpty())
                    continue;
                // Under ";", the text "SET TERM ^ ;" yields the statement "SET TERM ^", and from
                // then on "^" ends statements.
                if (const auto m = setTerm.match(statement); m.hasMatch()) {
                    terminator = m.captured(1);
                    continue;
                }
                if (!isIsqlCommand(statement))
                    out << statement;
                continue;
            }
            current += c;
        }
        current += QLatin1Char('\n');
    }
    // Text after the last terminator still becomes a statement unless it is an isql command.
    if (const QString rest = current.trimmed(); !rest.isEmpty() && !isIsqlCommand(rest))
        out << rest;
    return out;
}

ScriptResult runIsqlScript(Database& db, const QString& script)
{
    for (const QString& statement : splitIsqlScript(script)) {
        QSqlQuery q(db.handle());
        // Each statement gets its own query, and the failing statement is returned with the
        // trimmed error.
        if (!q.exec(statement))
            return {false, statement, q.lastError().text().trimmed()};
    }
    return {};
}

} // namespace valdoria::data
