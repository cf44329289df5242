// Database commands: the private Firebird root, creating both databases, schema updates.
#include "commands.h"

#include "data/database.h"
#include "data/firebird.h"
#include "data/schema.h"

#include <QDir>

namespace valdoria::admin {
namespace {

using data::DatabaseKind;

// A "--port N" pair may appear anywhere; both tokens are removed so that only the folder is left.
// For example "dir --port 3051" gives port 3051 and args ["dir"]. A trailing "--port" with no
// value stays in args, which makes the size 2. A port that is not a number becomes 0.
int firebirdRoot(QStringList args)
{
    int port = 3050;
    if (const auto i = args.indexOf(QStringLiteral("--port")); i >= 0 && i + 1 < args.size()) {
        port = args.at(i + 1).toInt();
        args.remove(i, 2);
    }
    // Returning 2 makes main print the usage text.
    if (args.size() != 1 || port <= 0)
        return 2;
    if (const QString e = data::FirebirdRoot::prepare(args.first(), port); !e.isEmpty())
        return fail(e);
    // On success the folder's absolute path goes to standard output.
    out() << QDir(args.first()).absolutePath() << "\n";
    return 0;
}

int setAdminPassword(const QStringList& args)
{
    if (args.size() != 1)
        return 2;
    // The folder is made the process's Firebird root first; then the SYSDBA password from
    // VALDORIA_DB_SENHA is written to it.
    data::FirebirdRoot::use(args.first());
    if (const QString e = data::FirebirdRoot::setAdminPassword(args.first(), dbPassword()); !e.isEmpty())
        return fail(e);
    return 0;
}

int create(DatabaseKind kind, QStringList args)
{
    // Every "--demo" is removed, wherever and however often it appears, so that exactly one path
    // must remain.
    const bool demo = args.removeAll(QStringLiteral("--demo")) > 0;
    if (args.size() != 1)
        return 2;
    useDefaultFirebirdRoot();
    if (const QString e = data::SchemaInstaller(kind).create(args.first(), dbUser(), dbPassword(), demo); !e.isEmpty())
        return fail(e);
    out() << "Banco criado: " << args.first() << (demo ? " (com dados de demonstração)" : "") << "\n";
    return 0;
}

int update(const QStringList& args)
{
    // The kind is matched exactly and case-sensitively; any other word, or a wrong count, returns
    // 2.
    if (args.size() != 2 || (args.at(0) != QLatin1String("local") && args.at(0) != QLatin1String("server")))
        return 2;
    useDefaultFirebirdRoot();
    const auto kind = args.at(0) == QLatin1String("local") ? DatabaseKind::Local : DatabaseKind::Server;
    data::Database db(QStringLiteral("admin"));
    if (const QString e = db.open({args.at(1), dbUser(), dbPassword()}); !e.isEmpty())
        return fail(e);
    QStringList applied;
    // applied receives the names of the scripts that were run; when it stays empty, there was
    // nothing pending.
    if (const QString e = data::SchemaInstaller(kind).applyPending(db, &applied); !e.isEmpty())
        return fail(e);
    out() << (applied.isEmpty() ? QStringLiteral("Nenhum script pendente.")
                                : QStringLiteral("Aplicados: ") + applied.join(QStringLiteral(", ")))
          << "\n";
    return 0;
}

// These registrars run during static initialisation and append to adminCommands(); each lambda
// fixes the database kind for one command name.
const AdminCommandRegistrar r1{{QStringLiteral("create-local"),
    QStringLiteral("<arquivo> [--demo]     cria o banco do checkout (DATPDV)"),
    [](QStringList a) { return create(DatabaseKind::Local, a); }}};
const AdminCommandRegistrar r2{{QStringLiteral("create-server"),
    QStringLiteral("<arquivo> [--demo]    cria o banco da retaguarda (BASE)"),
    [](QStringList a) { return create(DatabaseKind::Server, a); }}};
const AdminCommandRegistrar r3{{QStringLiteral("update"),
    QStringLiteral("<local|server> <banco>       aplica os scripts de esquema ainda não aplicados"),
    update}};
const AdminCommandRegistrar r4{{QStringLiteral("firebird-root"),
    QStringLiteral("<pasta> [--port N]    prepara uma pasta de configuração do Firebird"),
    firebirdRoot}};
const AdminCommandRegistrar r5{{QStringLiteral("set-admin-password"),
    QStringLiteral("<pasta>          grava a senha de VALDORIA_DB_SENHA para o SYSDBA da pasta"),
    setAdminPassword}};

} // namespace
} // namespace valdoria::admin
