// A checkout reading fuellings from the controller and nothing else, for the crash test:
//   fuel_leitor --local <DATPDV.FDB> --porta <device> --segundos <n>
#include "data/database.h"
#include "data/firebird.h"
#include "fuel/concentrador.h"

#include <QCoreApplication>
#include <QTimer>

using namespace valdoria;

int main(int argc, char** argv)
{
    // The test run's Firebird configuration, as every checkout process of the tests uses.
    if (const QString templates = qEnvironmentVariable("VALDORIA_TEMPLATES"); !templates.isEmpty())
        data::FirebirdRoot::use(templates + QStringLiteral("/firebird"));
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    auto arg = [&](const char* nome) {
        const qsizetype i = a.indexOf(QString::fromLatin1(nome));
        return i >= 0 && i + 1 < a.size() ? a[i + 1] : QString();
    };
    data::Database local(QStringLiteral("leitor"));
    if (!local.open({arg("--local"), QStringLiteral("SYSDBA"), {}}).isEmpty())
        return 2;
    fuel::Abastecimentos abastecimentos(local);
    fuel::ConfiguracaoConcentrador c;
    c.dispositivo = arg("--porta");
    c.nome = QStringLiteral("TESTE");
    c.porta = QStringLiteral("1");
    c.arquivoLog = arg("--local") + QStringLiteral(".concentrador.log");
    c.intervaloEstados = 300;
    c.intervaloAbastecimentos = 200;
    c.tempoResposta = 400;
    fuel::Concentrador k(abastecimentos, c);
    if (!k.abrir())
        return 3;
    k.iniciar();
    QTimer::singleShot(arg("--segundos").toInt() * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
