/*
 * Runs one of the local e-mail peer programs from tools/email as a child process for the lifetime
 * of a ParEmail object, plus small file helpers for the tests. The constructor starts the program
 * and waits for the port file it writes. Tests then point clients at porta() and trust the
 * certificate at ca().
 */
#pragma once

// The local e-mail peers of tools/email, started for one test and stopped with it.

#include "support/testdb.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace valdoria::testing {

class ParEmail {
public:
    // `programa`: "valdoria-relay-py" or "valdoria-smtp-py"; the port file and the new CA's
    // certificate go to `pasta`.
    ParEmail(const QString& programa, const QString& pasta, QStringList argumentos,
             const QProcessEnvironment& ambiente = QProcessEnvironment::systemEnvironment())
        : pasta_(pasta)
    {
        // ca() works here because pasta_ is set in the initialiser list before the body runs.
        argumentos << QStringLiteral("--arquivo-porta") << pasta + QStringLiteral("/porta") << QStringLiteral("--ca-saida")
                   << ca();
        processo_.setProcessEnvironment(ambiente);
        // The peer's stderr goes to the test's own, so its messages appear in the test output.
        processo_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        processo_.start(sourceDir() + QStringLiteral("/tools/email/") + programa, argumentos);
        // Up to 200 polls 50 ms apart, so about ten seconds at most. Polling stops early once a
        // positive port is read or the process has exited.
        for (int i = 0; i < 200 && porta_ == 0; ++i) {
            QFile f(pasta + QStringLiteral("/porta"));
            if (f.open(QIODevice::ReadOnly))
                porta_ = f.readAll().trimmed().toInt();
            if (porta_ == 0) {
                if (processo_.state() == QProcess::NotRunning)
                    break;
                QThread::msleep(50);
            }
        }
        // A failed start is a non-fatal failure, and porta() then returns 0.
        EXPECT_GT(porta_, 0) << "o par " << programa.toStdString() << " não iniciou";
    }
    ~ParEmail()
    {
        // Asks the process to stop, kills it if it has not finished within 5 s, then waits again
        // to reap it.
        processo_.terminate();
        if (!processo_.waitForFinished(5000))
            processo_.kill();
        processo_.waitForFinished(2000);
    }

    int porta() const { return porta_; }
    QString ca() const { return pasta_ + QStringLiteral("/ca.pem"); }

private:
    QString pasta_;
    QProcess processo_;
    int porta_ = 0;
};

inline QByteArray lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void gravarArquivoTeste(const QString& caminho, const QByteArray& conteudo)
{
    QFile f(caminho);
    // A fatal assert in a void helper returns only from this function; the caller keeps running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

} // namespace valdoria::testing
