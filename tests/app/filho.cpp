// Child process of the app tests.
//   filho excecao <log>   an event handler throws; prints what the operator saw
//   filho instancia <key> prints "primeira" and waits to be called forward, or "segunda"
//   filho principal <folder> starts the main window on the folder's ini; prints "iniciado" and
//                            "neto <pid>" of a program it started, then waits to be killed; or
//                            prints the texts the operator saw and "recusado"
#include "app/excecoes.h"
#include "app/instancia.h"
#include "app/tfrmprincipal.h"
#include "data/firebird.h"
#include "platform/prompts.h"

#include <QProcess>

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <stdexcept>

namespace {

class Explosivo : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("violation of FOREIGN KEY constraint \"FK_ITEM\" on table \"CUPOM_ITEM\"");
        return QObject::event(e);
    }
};

void escrever(const QString& texto)
{
    std::fputs(texto.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    valdoria::app::AplicacaoPDV app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;

    if (args.at(1) == QLatin1String("excecao")) {
        valdoria::ScriptedPrompts prompts;
        valdoria::app::TratadorExcecoes tratador(prompts, args.at(2));
        app.setTratador(&tratador);
        QWidget janela;
        janela.setWindowTitle(QStringLiteral("Janela Teste"));
        janela.show();
        QApplication::setActiveWindow(&janela);
        Explosivo explosivo;
        QTimer::singleShot(0, &app, [&] {
            QCoreApplication::postEvent(&explosivo, new QEvent(QEvent::User));
            QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
        });
        app.exec();
        for (const auto& s : prompts.shown())
            escrever(s.text);
        return 0;
    }

    if (args.at(1) == QLatin1String("instancia")) {
        valdoria::app::InstanciaUnica instancia(args.at(2));
        if (!instancia.primeira()) {
            escrever(QStringLiteral("segunda"));
            return 0;
        }
        QObject::connect(&instancia, &valdoria::app::InstanciaUnica::chamada, &app, [] {
            escrever(QStringLiteral("chamada"));
            QCoreApplication::quit();
        });
        escrever(QStringLiteral("primeira"));
        QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(3); });
        return app.exec();
    }

    if (args.at(1) == QLatin1String("principal")) {
        valdoria::data::FirebirdRoot::use(qEnvironmentVariable("VALDORIA_TEMPLATES") + QStringLiteral("/firebird"));
        valdoria::ScriptedPrompts prompts;
        valdoria::data::Contexto ctx;
        ctx.PastaSistema = args.at(2);
        valdoria::app::Tfrmprincipal principal(ctx, prompts);
        if (!principal.iniciar()) {
            for (const auto& s : prompts.shown())
                escrever(s.text);
            escrever(QStringLiteral("recusado"));
            return 1;
        }
        escrever(QStringLiteral("iniciado"));
        // Started the way the checkout starts the TEF program; it outlives this process.
        qint64 neto = 0;
        if (QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("120")}, {}, &neto))
            escrever(QStringLiteral("neto ") + QString::number(neto));
        QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });
        return app.exec();
    }
    return 2;
}
