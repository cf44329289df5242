// Stand-in TEF program. Watches its folder (by default the folder it lies in, as "TEF.exe" does)
// and the checkout's CUPOM_TEF table, and answers every request the way the settings say.
#include "simulador.h"

#include "platform/inifile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLockFile>
#include <QThread>
#include <cstdio>

using valdoria::tef::Ajustes;

// Reads the settings, lets only one copy per folder run, opens the database if it can, then polls
// the folder and the table until it has been idle too long or the folder is gone.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser linha;
    linha.setApplicationDescription(QStringLiteral("Simulador do programa TEF"));
    linha.addHelpOption();
    const QCommandLineOption pasta(QStringLiteral("pasta"), QStringLiteral("Pasta do PDV"), QStringLiteral("pasta"));
    const QCommandLineOption resposta(QStringLiteral("resposta"), QStringLiteral("APROVAR, RECUSAR ou SEM_RESPOSTA"),
                                      QStringLiteral("resposta"));
    const QCommandLineOption cpf(QStringLiteral("cpf"), QStringLiteral("CPF devolvido ao PDV"), QStringLiteral("cpf"));
    const QCommandLineOption ocioso(QStringLiteral("ocioso"), QStringLiteral("Segundos sem pedidos até encerrar (0: nunca)"),
                                    QStringLiteral("segundos"));
    linha.addOptions({pasta, resposta, cpf, ocioso});
    linha.process(app);

    // Without --pasta the folder is the one holding the executable; the absolute path is what the
    // lock, the ini and the loop's existence check all use.
    const QString dir = QDir(linha.isSet(pasta) ? linha.value(pasta) : QCoreApplication::applicationDirPath()).absolutePath();
    const valdoria::IniFile ini(QDir(dir).filePath(QStringLiteral("TEFSimulado.ini")));
    const QString secao = QStringLiteral("Simulador");
    Ajustes ajustes;
    // The command line wins over the ini; when both are empty the default Aprovar stays.
    const QString textoResposta = linha.isSet(resposta) ? linha.value(resposta) : ini.readString(secao, QStringLiteral("Resposta"));
    if (!textoResposta.isEmpty()) {
        const auto r = Ajustes::respostaDe(textoResposta);
        // An unknown word ends with code 2 before the lock is taken.
        if (!r) {
            std::fprintf(stderr, "resposta desconhecida: %s\n", qPrintable(textoResposta));
            return 2;
        }
        ajustes.resposta = *r;
    }
    ajustes.cpf = linha.isSet(cpf) ? linha.value(cpf) : ini.readString(secao, QStringLiteral("CPF"));
    // A value that is not a number converts to 0, which means never ending on idleness.
    ajustes.ociosoSegundos = linha.isSet(ocioso) ? linha.value(ocioso).toInt()
                                                 : ini.readInteger(secao, QStringLiteral("Ocioso"), ajustes.ociosoSegundos);

    // The checkout starts the program for every request: one copy per folder does the work.
    QLockFile trava(QDir(dir).filePath(QStringLiteral("TEF.lock")));
    // Timeout 0 tries once without waiting; a second copy exits 0 at once and leaves the work to
    // the holder.
    if (!trava.tryLock(0))
        return 0;

    valdoria::tef::Simulador simulador(dir, ajustes);
    const QString erro = simulador.conectar();
    // A failed connection is only reported, and file requests are still answered.
    if (!erro.isEmpty())
        std::fprintf(stderr, "sem banco: %s (atendendo apenas arquivos)\n", qPrintable(erro));

    // Builds a fresh deadline each time; zero or negative seconds give one that never expires.
    const auto prazo = [&] {
        return ajustes.ociosoSegundos > 0 ? QDeadlineTimer(std::chrono::seconds(ajustes.ociosoSegundos))
                                          : QDeadlineTimer(QDeadlineTimer::Forever);
    };
    QDeadlineTimer limite = prazo();
    // With the default 600 seconds, each pass that answers something restarts the 600-second
    // count; removing the folder also ends the loop.
    while (!limite.hasExpired() && QDir(dir).exists()) {
        if (simulador.atender())
            limite = prazo();
        QThread::msleep(ajustes.intervaloMs);
    }
    return 0;
}
