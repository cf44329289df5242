#pragma once

// The local tax-authority stand-in for one test: started on a free port with the test run's demo
// CA, its state and control files in the test's folder, stopped with the test. Needs the
// VALDORIA_SEFAZ_LOCAL and VALDORIA_FONTE definitions of the test target.

#include "apoio.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace valdoria::fiscal::nfce::teste {

class Autoridade {
public:
    explicit Autoridade(const QString& pasta, const QStringList& extras = {})
        : controle_(pasta + QStringLiteral("/controle.txt")), estado_(pasta + QStringLiteral("/estado.json"))
    {
        const auto& c = certificados();
        QFile(controle_).open(QIODevice::WriteOnly);
        // The CSC the test sales carry, as registered with the authority.
        const QString csc = pasta + QStringLiteral("/csc.txt");
        QFile arquivoCsc(csc);
        if (arquivoCsc.open(QIODevice::WriteOnly))
            arquivoCsc.write(QByteArray(CscIdTeste) + ' ' + CscTeste + '\n');
        arquivoCsc.close();
        processo_.start(QStringLiteral(VALDORIA_SEFAZ_LOCAL),
                        QStringList{QStringLiteral("--ca"), c.caPem, QStringLiteral("--ca-chave"),
                                    c.pasta + QStringLiteral("/ca-demo.key"), QStringLiteral("--estado"), estado_,
                                    QStringLiteral("--controle"), controle_, QStringLiteral("--esquemas"),
                                    QStringLiteral(VALDORIA_FONTE "/data/nfe-schemas"),
                                    QStringLiteral("--csc-arquivo"), csc}
                            + extras);
        while (processo_.waitForReadyRead(20000)) {
            const QString linha = QString::fromUtf8(processo_.readLine()).trimmed();
            if (linha.startsWith(QStringLiteral("PORTA "))) {
                porta_ = linha.mid(6).toInt();
                break;
            }
        }
    }
    ~Autoridade()
    {
        processo_.terminate();
        if (!processo_.waitForFinished(5000))
            processo_.kill();
        processo_.waitForFinished();
    }
    Autoridade(const Autoridade&) = delete;
    Autoridade& operator=(const Autoridade&) = delete;

    int porta() const { return porta_; }
    // Scripted faults for the next requests (see tools/sefaz).
    void programar(const QString& linhas)
    {
        QFile f(controle_);
        f.open(QIODevice::WriteOnly);
        f.write(linhas.toUtf8());
    }
    // Documents the stand-in holds as authorised.
    int notasAutorizadas() const
    {
        QFile f(estado_);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return int(QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("notas")).toObject().size());
    }

private:
    QProcess processo_;
    QString controle_, estado_;
    int porta_ = 0;
};

} // namespace valdoria::fiscal::nfce::teste
