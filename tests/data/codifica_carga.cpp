// One checkout of the code-numbering load test: draws codes from one server table as fast as it
// can and prints each code on its own line; exit code 0 when every draw gave a code.
//   codifica_carga --servidor <host/port:path> --senha <pw> --tabela <t> --campo <f> --tamanho <n> --quantos <n>
#include "data/codifica.h"
#include "data/database.h"
#include "data/firebird.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

using namespace valdoria;

int main(int argc, char** argv)
{
    const QString templates = qEnvironmentVariable("VALDORIA_TEMPLATES");
    if (!templates.isEmpty())
        data::FirebirdRoot::use(templates + QStringLiteral("/firebird"));
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    for (const char* o : {"servidor", "senha", "tabela", "campo", "tamanho", "quantos"})
        p.addOption({QString::fromLatin1(o), QString(), QStringLiteral("valor")});
    p.process(app);
    data::Database servidor(QStringLiteral("servidor"));
    if (const QString e = servidor.open({p.value(QStringLiteral("servidor")), QStringLiteral("SYSDBA"), p.value(QStringLiteral("senha"))});
        !e.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(e));
        return 3;
    }
    data::Codifica codifica(servidor);
    const int quantos = p.value(QStringLiteral("quantos")).toInt();
    for (int i = 0; i < quantos; ++i) {
        const auto codigo = codifica.gerarCodigo(p.value(QStringLiteral("tabela")), p.value(QStringLiteral("campo")),
                                                 p.value(QStringLiteral("tamanho")).toInt());
        if (!codigo) {
            std::fprintf(stderr, "%s\n", qPrintable(codigo.erro));
            return 1;
        }
        std::printf("%s\n", qPrintable(*codigo));
    }
    std::fflush(stdout);
    return 0;
}
