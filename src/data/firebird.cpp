/*
 * Sets up a private Firebird configuration folder and runs administrative statements through the
 * Firebird C client API. prepare fills the folder by copying the character-set module and the
 * security database and linking the engine's plugins and message files. It then writes
 * firebird.conf. use points the process at that folder through FIREBIRD and has to run before any
 * attachment. setAdminPassword and createDatabase each attach, run one statement and detach.
 * Failures come back as the engine's status text and success as an empty string.
 */
#include "firebird.h"

#include "platform/gravacaoarquivo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <ibase.h>

#include <cstdlib>

namespace valdoria::data {

namespace {

// Picks the first candidate folder that holds a plugins subfolder; an empty result is what prepare
// reports as Firebird not being installed.
QString engineLibraryFolder()
{
    for (const QString& base : {QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0"),
                                QStringLiteral("/usr/lib/aarch64-linux-gnu/firebird/3.0"),
                                QStringLiteral("/usr/lib/firebird/3.0"),
                                QStringLiteral("/opt/firebird")})
        if (QFileInfo::exists(base + QStringLiteral("/plugins")))
            return base;
    return {};
}

QString statusText(const ISC_STATUS* status)
{
    QString out;
    char buffer[512];
    const ISC_STATUS* p = status;
    // Each fb_interpret call formats one message and advances p past it, returning 0 at the end of
    // the vector, so every message is joined, one per line.
    while (fb_interpret(buffer, sizeof buffer, &p) > 0) {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += QString::fromLocal8Bit(buffer);
    }
    return out;
}

// SQL string literal: the only way to name a file or password in Firebird's DDL.
QString quoted(const QString& text)
{
    // Doubling each quote is the SQL escape: it's becomes 'it''s'.
    QString t = text;
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

QString executeImmediateOnNew(const QString& statement)
{
    // Both handles start at 0 because CREATE DATABASE through execute_immediate needs no
    // attachment and leaves the new database attached in db, hence the detach. The 3 is the SQL
    // dialect.
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    const QByteArray sql = statement.toUtf8();
    if (isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), 3, nullptr))
        return statusText(status);
    isc_detach_database(status, &db);
    return {};
}

} // namespace

QString FirebirdRoot::prepare(const QString& folder, int port)
{
    const QString lib = engineLibraryFolder();
    if (lib.isEmpty())
        return QStringLiteral("Firebird 3 não está instalado (pasta de plugins não encontrada).");
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        return QStringLiteral("Não foi possível criar a pasta %1.").arg(folder);
    const QString root = dir.absolutePath();
    // The character-set module must be a real file under the root: through a linked folder the
    // engine does not find it and every charset but UTF8 and NONE reads as not installed.
    const QString intl = root + QStringLiteral("/intl");
    // A symlinked intl is removed so a real folder can be made; a real folder already there is
    // kept with its contents.
    if (QFileInfo(intl).isSymLink())
        QFile::remove(intl);
    QDir().mkpath(intl);
    for (const QString& name : {QStringLiteral("libfbintl.so"), QStringLiteral("fbintl.conf")}) {
        const QString target = intl + QLatin1Char('/') + name;
        // Files already present are not overwritten; a failed copy stops preparation before
        // anything is linked.
        if (!QFileInfo::exists(target) && !QFile::copy(lib + QStringLiteral("/intl/") + name, target))
            return QStringLiteral("Não foi possível copiar %1.").arg(name);
    }
    for (const QString& name : {QStringLiteral("plugins"), QStringLiteral("firebird.msg"),
                                QStringLiteral("plugins.conf"), QStringLiteral("UDF")}) {
        const QString link = root + QLatin1Char('/') + name;
        // A link already pointing at the engine's entry is kept; anything else at that path is
        // removed and relinked.
        if (QFileInfo(link).symLinkTarget() == lib + QLatin1Char('/') + name)
            continue;
        QFile::remove(link);
        if (!QFile::link(lib + QLatin1Char('/') + name, link))
            return QStringLiteral("Não foi possível criar %1.").arg(link);
    }
    const QString security = root + QStringLiteral("/security3.fdb");
    // The security database is copied only once, so a password set later by setAdminPassword
    // survives further runs.
    if (!QFileInfo::exists(security)) {
        const QString system = QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb");
        if (!QFile::copy(system, security))
            return QStringLiteral("Não foi possível copiar %1.").arg(system);
        QFile::setPermissions(security, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const QString conf = QStringLiteral(
        "# Written by the checkout: SuperClassic lets several processes share a database file\n"
        "# through the embedded engine.\n"
        "ServerMode = SuperClassic\n"
        "Providers = Engine12,Remote,Loopback\n"
        "SecurityDatabase = %1\n"
        "RemoteServicePort = %2\n"
        "RemoteBindAddress = 127.0.0.1\n"
        "AuthServer = Srp, Legacy_Auth\n"
        "AuthClient = Srp, Legacy_Auth\n"
        "UserManager = Srp\n"
        "WireCrypt = Enabled\n").arg(security).arg(port);
    // firebird.conf is rewritten on every call, so a changed port takes effect the next time the
    // engine reads it.
    if (const QString e = gravarArquivo(root + QStringLiteral("/firebird.conf"), conf.toUtf8()); !e.isEmpty())
        return e;
    // The alias file is made once, empty; whatever is added to it later stays.
    if (const QString databases = root + QStringLiteral("/databases.conf"); !QFileInfo::exists(databases))
        return gravarArquivo(databases, {});
    return {};
}

void FirebirdRoot::use(const QString& folder)
{
    // qEnvironmentVariableIsEmpty is true for an unset or empty variable, so a non-empty FIREBIRD
    // already in the environment wins over the folder.
    if (qEnvironmentVariableIsEmpty("FIREBIRD"))
        qputenv("FIREBIRD", QFile::encodeName(QDir(folder).absolutePath()));
}

QString FirebirdRoot::setAdminPassword(const QString& folder, const QString& password)
{
    if (password.isEmpty())
        return QStringLiteral("A senha do administrador do banco não pode ser vazia.");
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    const QByteArray path = QFile::encodeName(QDir(folder).absoluteFilePath(QStringLiteral("security3.fdb")));
    // Parameter buffer with only the user name: tag, length 6, then the six letters; no password
    // is passed.
    char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
    if (isc_attach_database(status, 0, path.constData(), &db, sizeof dpb, dpb))
        return statusText(status);
    isc_tr_handle tr = 0;
    QString error;
    const QByteArray sql = (QStringLiteral("CREATE OR ALTER USER SYSDBA PASSWORD ")
                            + quoted(password) + QStringLiteral(" USING PLUGIN Srp")).toUtf8();
    // The || chain stops at the first failing call, whose status is what statusText reads.
    if (isc_start_transaction(status, &tr, 1, &db, 0, nullptr)
        || isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), 3, nullptr)
        || isc_commit_transaction(status, &tr))
        error = statusText(status);
    // A committed transaction has its handle reset to 0, so the rollback runs only when start
    // succeeded but execute or commit failed.
    if (tr)
        isc_rollback_transaction(status, &tr);
    isc_detach_database(status, &db);
    return error;
}

QString createDatabase(const QString& database, const QString& user, const QString& password)
{
    // An empty user becomes SYSDBA and an empty password drops the clause: ("/d/x.fdb", "", "")
    // gives CREATE DATABASE '/d/x.fdb' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8.
    QString statement = QStringLiteral("CREATE DATABASE ") + quoted(database)
                        + QStringLiteral(" USER ") + quoted(user.isEmpty() ? QStringLiteral("SYSDBA") : user);
    if (!password.isEmpty())
        statement += QStringLiteral(" PASSWORD ") + quoted(password);
    statement += QStringLiteral(" PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
    return executeImmediateOnNew(statement);
}

} // namespace valdoria::data
