// Increments the fiscal number of the ini given as argument until it is killed, printing each
// number once it is on disk.
#include "fiscal/numeracao.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const valdoria::fiscal::NumeracaoFiscal numeracao(QString::fromLocal8Bit(argv[1]));
    QTextStream out(stdout);
    for (;;) {
        QString erro;
        if (!numeracao.incrementarNumeroFiscal(&erro)) {
            QTextStream(stderr) << erro << "\n";
            return 1;
        }
        out << numeracao.lerNumeroFiscal().toLongLong() << "\n";
        out.flush();
    }
}
