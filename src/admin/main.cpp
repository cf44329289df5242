// valdoria-pdv-admin: creates and updates the checkout's databases.
#include "data/database.h"
#include "data/firebird.h"
#include "data/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

using namespace valdoria::data;

namespace {

QTextStream& out() { static QTextStream s(stdout); return s; }
QTextStream& err() { static QTextStream s(stderr); return s; }

int usage()
{
    err() << "uso: valdoria-pdv-admin <comando> ...\n"
             "  create-local  <arquivo> [--demo]    cria o banco do checkout (DATPDV)\n"
             "  create-server <arquivo> [--demo]    cria o banco da retaguarda (BASE)\n"
             "  update <local|server> <banco>       aplica os scripts de esquema ainda não aplicados\n"
             "  firebird-root <pasta> [--port N]    prepara uma pasta de configuração do Firebird\n"
             "  set-admin-password <pasta>          grava a senha do SYSDBA (variável VALDORIA_DB_SENHA)\n"
             "                                      no banco de segurança da pasta\n"
             "A senha do administrador do banco vem da variável VALDORIA_DB_SENHA (usuário: VALDORIA_DB_USUARIO,\n"
             "padrão SYSDBA). Um caminho simples abre o arquivo pelo motor embutido; host[/porta]:caminho\n"
             "usa um servidor Firebird.\n";
    err().flush();
    return 2;
}

QString user()
{
    const QString u = qEnvironmentVariable("VALDORIA_DB_USUARIO");
    return u.isEmpty() ? QStringLiteral("SYSDBA") : u;
}

QString password() { return qEnvironmentVariable("VALDORIA_DB_SENHA"); }

// Our processes share database files only when all run the embedded engine in SuperClassic mode,
// so the tool prepares the same kind of private root the checkout uses.
void useDefaultRoot()
{
    if (!qEnvironmentVariableIsEmpty("FIREBIRD"))
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                           + QStringLiteral("/firebird");
    if (const QString e = FirebirdRoot::prepare(folder); !e.isEmpty())
        err() << e << "\n";
    FirebirdRoot::use(folder);
}

int fail(const QString& message)
{
    err() << message << "\n";
    err().flush();
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("valdoria-pdv"));
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    const bool demo = args.removeAll(QStringLiteral("--demo")) > 0;

    if (command == QLatin1String("firebird-root")) {
        int port = 3050;
        if (const auto i = args.indexOf(QStringLiteral("--port")); i >= 0 && i + 1 < args.size()) {
            port = args.at(i + 1).toInt();
            args.remove(i, 2);
        }
        if (args.size() != 1 || port <= 0)
            return usage();
        if (const QString e = FirebirdRoot::prepare(args.first(), port); !e.isEmpty())
            return fail(e);
        out() << QDir(args.first()).absolutePath() << "\n";
        return 0;
    }
    if (command == QLatin1String("set-admin-password")) {
        if (args.size() != 1)
            return usage();
        FirebirdRoot::use(args.first());
        if (const QString e = FirebirdRoot::setAdminPassword(args.first(), password()); !e.isEmpty())
            return fail(e);
        return 0;
    }

    useDefaultRoot();
    if (command == QLatin1String("create-local") || command == QLatin1String("create-server")) {
        if (args.size() != 1)
            return usage();
        const auto kind = command == QLatin1String("create-local") ? DatabaseKind::Local : DatabaseKind::Server;
        if (const QString e = SchemaInstaller(kind).create(args.first(), user(), password(), demo); !e.isEmpty())
            return fail(e);
        out() << "Banco criado: " << args.first() << (demo ? " (com dados de demonstração)" : "") << "\n";
        return 0;
    }
    if (command == QLatin1String("update")) {
        if (args.size() != 2 || (args.at(0) != QLatin1String("local") && args.at(0) != QLatin1String("server")))
            return usage();
        const auto kind = args.at(0) == QLatin1String("local") ? DatabaseKind::Local : DatabaseKind::Server;
        Database db(QStringLiteral("admin"));
        if (const QString e = db.open({args.at(1), user(), password()}); !e.isEmpty())
            return fail(e);
        QStringList applied;
        if (const QString e = SchemaInstaller(kind).applyPending(db, &applied); !e.isEmpty())
            return fail(e);
        out() << (applied.isEmpty() ? QStringLiteral("Nenhum script pendente.")
                                    : QStringLiteral("Aplicados: ") + applied.join(QStringLiteral(", ")))
              << "\n";
        return 0;
    }
    return usage();
}
