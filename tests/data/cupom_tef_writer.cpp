// Stands in for another program (the TEF program) working on the checkout database at the same
// time as the checkout: checks that it sees the checkout's row, then writes one of its own.
//   cupom_tef_writer <database> <reference the checkout wrote> <reference to write>
#include "data/database.h"
#include "data/firebird.h"

#include <QCoreApplication>
#include <QSqlQuery>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    valdoria::data::FirebirdRoot::use(qEnvironmentVariable("VALDORIA_TEMPLATES") + QStringLiteral("/firebird"));
    valdoria::data::Database db(QStringLiteral("tef"));
    if (!db.open({args.at(1)}).isEmpty())
        return 3;
    QSqlQuery q(db.handle());
    q.prepare(QStringLiteral("select count(*) from CUPOM_TEF where REF = ?"));
    q.addBindValue(args.at(2));
    if (!q.exec() || !q.next() || q.value(0).toInt() != 1)
        return 4;
    QSqlQuery insert(db.handle());
    insert.prepare(QStringLiteral("insert into CUPOM_TEF (DESCRICAO, VALOR, STATUS, REF) values ('CARTAO', 10.5, 'APROVADO', ?)"));
    insert.addBindValue(args.at(3));
    return insert.exec() ? 0 : 5;
}
