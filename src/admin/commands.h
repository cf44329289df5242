#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <vector>

namespace valdoria::admin {

struct AdminCommand {
    QString name;
    QString usage;   // argument summary and one line of help
    std::function<int(QStringList args)> run;   // exit code; 2 for bad arguments
};

// Commands register themselves from their own file:
//   static const AdminCommandRegistrar reg{{"name", "<args>  help", [](QStringList a) { ... }}};
std::vector<AdminCommand>& adminCommands();

struct AdminCommandRegistrar {
    explicit AdminCommandRegistrar(AdminCommand c) { adminCommands().push_back(std::move(c)); }
};

QTextStream& out();
QTextStream& err();
int fail(const QString& message);   // prints the message, returns 1

// Database login for the tools: VALDORIA_DB_USUARIO (default SYSDBA) and VALDORIA_DB_SENHA.
QString dbUser();
QString dbPassword();

// Points the process at the private Firebird root the checkout's tools share, unless FIREBIRD is set.
void useDefaultFirebirdRoot();

} // namespace valdoria::admin
