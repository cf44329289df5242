#pragma once

#include "support/testdb.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace valdoria::fuel::teste {

// The pump controller stand-in (tools/concentrador) on a pseudo-terminal in a test folder.
class Simulador {
public:
    // The config is written and closed before the process starts, because the script is given its
    // path.
    Simulador(const valdoria::testing::TestFolder& pasta, const QByteArray& config)
        : pasta_(pasta.file(QStringLiteral("concentrador")))
    {
        QFile f(pasta.file(QStringLiteral("concentrador.json")));
        f.open(QIODevice::WriteOnly);
        f.write(config);
        f.close();
        processo_.setProcessChannelMode(QProcess::ForwardedChannels);
        processo_.start(QStringLiteral("python3"),
                        {valdoria::testing::sourceDir() + QStringLiteral("/tools/concentrador/concentrador.py"),
                         QStringLiteral("--porta"), porta(), QStringLiteral("--pasta"), pasta_,
                         QStringLiteral("--config"), f.fileName()});
        // It waits up to five seconds for the device path to appear, so a reader is never started
        // against a missing port; a timeout records a failure but carries on.
        if (!QTest::qWaitFor([&] { return QFile::exists(porta()); }, 5000))
            ADD_FAILURE() << "the controller stand-in did not start";
    }
    ~Simulador()
    {
        processo_.terminate();
        processo_.waitForFinished(3000);
    }

    QString porta() const { return pasta_ + QStringLiteral(".tty"); }

    // One compact JSON object per line, appended so earlier commands stay in the file.
    void controle(const QJsonObject& o)
    {
        QFile f(pasta_ + QStringLiteral("/controle.jsonl"));
        f.open(QIODevice::Append);
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n");
    }

    // The ledger events of one kind.
    QList<QJsonObject> eventos(const QString& evento) const
    {
        QList<QJsonObject> r;
        QFile f(pasta_ + QStringLiteral("/ledger.jsonl"));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& l : f.readAll().split('\n'))
                if (const QJsonObject o = QJsonDocument::fromJson(l).object(); o.value("evento").toString() == evento)
                    r << o;
        return r;
    }

    // Every byte the stand-in received, in order.
    QByteArray recebido() const
    {
        QFile f(pasta_ + QStringLiteral("/bytes.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QByteArray r;
        for (QByteArray l : f.readAll().split('\n'))
            if (l.size() > 3)
                r += l.mid(2, l.size() - 3); // repr b'...': the commands are plain ASCII
        return r;
    }

private:
    QString pasta_;
    QProcess processo_;
};

} // namespace valdoria::fuel::teste
