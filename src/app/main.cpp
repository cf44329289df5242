// Valdoria PDV: the checkout front end.
#include "app/pastasistema.h"
#include "app/tfrmprincipal.h"
#include "app/widgetprompts.h"
#include "data/firebird.h"

#include <QApplication>
#include <QDir>
#include <QLocale>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Valdoria - PDV"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));

    valdoria::data::Contexto contexto;
    contexto.PastaSistema = valdoria::app::pastaSistema(app.arguments());

    // Our own Firebird configuration, so the checkout and the TEF program can share the database.
    const QString raiz = QDir(contexto.PastaSistema).filePath(QStringLiteral("firebird"));
    valdoria::data::FirebirdRoot::prepare(raiz);
    valdoria::data::FirebirdRoot::use(raiz);

    valdoria::app::WidgetPrompts prompts;
    valdoria::app::Tfrmprincipal principal(contexto, prompts);
    if (!principal.iniciar())
        return 1;
    principal.showMaximized();
    return app.exec();
}
