// valdoria-pdv-admin: creates and updates the checkout's databases and runs the other
// installer and support commands registered by the cmd_*.cpp files.
#include "commands.h"

#include "data/firebird.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace valdoria::admin {

// A function-local static is built on first use, so registrars in any file that run during static
// initialisation find the list ready, whatever order the files are initialised in.
std::vector<AdminCommand>& adminCommands()
{
    static std::vector<AdminCommand> list;
    return list;
}

// One QTextStream per standard stream, shared by every command. Their buffers are flushed
// explicitly by fail, usage and main.
QTextStream& out() { static QTextStream s(stdout); return s; }
QTextStream& err() { static QTextStream s(stderr); return s; }

// The error stream is flushed right away, so the message appears even when stdout output is still
// buffered.
int fail(const QString& message)
{
    err() << message << "\n";
    err().flush();
    return 1;
}

QString dbUser()
{
    const QString u = qEnvironmentVariable("VALDORIA_DB_USUARIO");
    // An unset or empty variable both fall back to SYSDBA.
    return u.isEmpty() ? QStringLiteral("SYSDBA") : u;
}

QString dbPassword() { return qEnvironmentVariable("VALDORIA_DB_SENHA"); }

// An existing FIREBIRD setting wins. Otherwise a "firebird" folder under the app's local data
// location is prepared. If preparing fails, the error is printed and the folder is used anyway.
void useDefaultFirebirdRoot()
{
    if (!qEnvironmentVariableIsEmpty("FIREBIRD"))
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                           + QStringLiteral("/firebird");
    if (const QString e = data::FirebirdRoot::prepare(folder); !e.isEmpty())
        err() << e << "\n";
    data::FirebirdRoot::use(folder);
}

} // namespace valdoria::admin

using namespace valdoria::admin;

// Lists every registered command in registration order and returns 2, the bad-arguments code.
static int usage()
{
    err() << "uso: valdoria-pdv-admin <comando> ...\n";
    for (const AdminCommand& c : adminCommands())
        err() << "  " << c.name << " " << c.usage << "\n";
    err() << "Login do banco: variáveis VALDORIA_DB_USUARIO (padrão SYSDBA) e VALDORIA_DB_SENHA.\n"
             "Um caminho simples abre o arquivo pelo motor embutido; host[/porta]:caminho usa um servidor.\n";
    err().flush();
    return 2;
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The application name is set before any command runs, so the local data location used by
    // useDefaultFirebirdRoot is derived from it.
    QCoreApplication::setApplicationName(QStringLiteral("valdoria-pdv"));
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    // The first argument selects the command; the remaining ones are passed to it unchanged.
    const QString name = args.takeFirst();
    for (const AdminCommand& c : adminCommands())
        if (c.name == name) {
            const int rc = c.run(args);
            out().flush();
            err().flush();
            // A command's 2 is turned into the usage text, whose own return is also 2; an unknown
            // name ends the same way.
            return rc == 2 ? usage() : rc;
        }
    return usage();
}
