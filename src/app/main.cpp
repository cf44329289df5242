// Valdoria PDV: the checkout front end.
#include "app/excecoes.h"
#include "app/instancia.h"
#include "app/pastasistema.h"
#include "app/sinais.h"
#include "app/tfrmprincipal.h"
#include "app/traducao.h"
#include "app/widgetprompts.h"
#include "data/firebird.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    valdoria::app::AplicacaoPDV app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Valdoria - PDV"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    valdoria::app::instalarTraducoesQt(app);

    valdoria::data::Contexto contexto;
    contexto.PastaSistema = valdoria::app::pastaSistema(app.arguments());

    // One copy per user and data folder: a second start brings the first one forward.
    valdoria::app::InstanciaUnica instancia(valdoria::app::InstanciaUnica::chavePara(contexto.PastaSistema));
    if (!instancia.primeira())
        return 0;

    // Our own Firebird configuration, so the checkout and the TEF program can share the database.
    const QString raiz = QDir(contexto.PastaSistema).filePath(QStringLiteral("firebird"));
    const QString erroFirebird = valdoria::data::FirebirdRoot::prepare(raiz);
    valdoria::data::FirebirdRoot::use(raiz);

    valdoria::app::WidgetPrompts prompts;
    // The files already there stay as they were; the databases may still open with them.
    if (!erroFirebird.isEmpty())
        prompts.message(erroFirebird, {}, valdoria::PromptIcon::Error);
    const QString log = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".log");
    valdoria::app::TratadorExcecoes tratador(prompts, QDir(contexto.PastaSistema).filePath(log));
    app.setTratador(&tratador);

    valdoria::app::Tfrmprincipal principal(contexto, prompts);
    QObject::connect(&instancia, &valdoria::app::InstanciaUnica::chamada, &principal,
                     &valdoria::app::Tfrmprincipal::trazerParaFrente);
    if (!principal.iniciar())
        return 1;
    valdoria::app::encerrarComSinais();
    // Sized to the screen as well, for desktops whose window manager ignores the maximised state.
    principal.setGeometry(principal.screen()->availableGeometry());
    principal.showMaximized();
    QTimer::singleShot(0, &principal, &valdoria::app::Tfrmprincipal::exibir);
    const int codigo = app.exec();
    // Leave without detaching the embedded databases: at process end Firebird 3's detach of our
    // attachments can spin forever in its monitoring clean-up, and the checkout would never close.
    // Every statement is committed by now, and the engine treats a vanished attachment like one of
    // a process that crashed, which the open-coupon recovery is built for anyway.
    std::fflush(nullptr);
    ::_exit(codigo);
}
