// Operator and supervisor passwords.
#include "commands.h"

#include "auth/controleacesso.h"
#include "data/database.h"

#include <QTextStream>

namespace valdoria::admin {
namespace {

// The new password comes from VALDORIA_NOVA_SENHA or the first line of the standard input, never
// from the command line where other users could read it.
QString novaSenha()
{
    if (const QString env = qEnvironmentVariable("VALDORIA_NOVA_SENHA"); !env.isEmpty())
        return env;
    QTextStream in(stdin);
    return in.readLine();
}

int setPassword(const QStringList& args)
{
    if (args.size() != 2)
        return 2;
    useDefaultFirebirdRoot();
    data::Database db(QStringLiteral("admin"));
    if (const QString e = db.open({args.at(0), dbUser(), dbPassword()}); !e.isEmpty())
        return fail(e);
    if (const QString e = auth::ControleAcesso::definirSenha(db, args.at(1), novaSenha()); !e.isEmpty())
        return fail(e);
    out() << "Senha gravada para " << args.at(1) << "\n";
    return 0;
}

const AdminCommandRegistrar r1{{QStringLiteral("set-password"),
    QStringLiteral("<banco local> <operador|MESTRE_n>  grava a senha (VALDORIA_NOVA_SENHA ou a primeira linha da entrada)"),
    setPassword}};

} // namespace
} // namespace valdoria::admin
