/*
 * Shared setup for the access tests: a clock moved by hand and a fresh demo database with extra
 * ADM rows. A ControleAcesso and a context are built on that database, and attempt counters on the
 * clock and a log file. Members are built in declaration order, so acesso exists on db and ctx
 * before SetUp opens the database, and pasta and relogio exist before arquivoLog and tentativas
 * use them.
 */
#pragma once

#include "auth/controleacesso.h"
#include "auth/tentativassenha.h"
#include "data/contexto.h"
#include "data/database.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

// A clock the test moves by hand: waits pass without anybody sleeping.
class RelogioManual final : public valdoria::auth::Relogio {
public:
    // Steady time starts at the time_point epoch, while the wall clock starts at a fixed moment.
    std::chrono::steady_clock::time_point agora() const override { return agora_; }
    QDateTime dataHora() const override { return dataHora_; }
    void avancar(std::chrono::milliseconds quanto)
    {
        // Both clocks move by the same amount: avancar(90s) takes the wall clock from 14:30:00 to
        // 14:31:30.
        agora_ += quanto;
        dataHora_ = dataHora_.addMSecs(quanto.count());
    }

private:
    std::chrono::steady_clock::time_point agora_{};
    QDateTime dataHora_{QDate(2024, 3, 5), QTime(14, 30, 0)};
};

// A demo checkout database with supervisors MESTRE_1 to MESTRE_5 (passwords 9999, 8888, 3333,
// 4444, 5555) and a sixth row MESTRE_6 (6666) that must never count. Operators: 1/1234, 2/4321.
class AcessoFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        valdoria::data::ConnectionSettings local;
        local.database = valdoria::testing::freshDatabase(valdoria::testing::Template::LocalDemo, pasta);
        ASSERT_EQ(db.open(local), QString());
        QSqlQuery q(db.handle());
        // Adds supervisors 903 to 906 and operator 3, whose stored password contains a quote. The
        // values are bound rather than spliced into the SQL, so the quote is stored as written.
        for (const auto& [codigo, nome, senha] : {std::tuple{903, "MESTRE_3", "3333"}, std::tuple{904, "MESTRE_4", "4444"},
                                                  std::tuple{905, "MESTRE_5", "5555"}, std::tuple{906, "MESTRE_6", "6666"},
                                                  std::tuple{3, "ASPAS", "a'b"}}) {
            q.prepare(QStringLiteral("INSERT INTO ADM (CODIGO, INFO1, INFO2) VALUES (?, ?, ?)"));
            q.addBindValue(codigo);
            q.addBindValue(QString::fromUtf8(nome));
            q.addBindValue(QString::fromUtf8(senha));
            ASSERT_TRUE(q.exec());
        }
    }

    valdoria::testing::TestFolder pasta;
    valdoria::data::Database db{QStringLiteral("acesso")};
    valdoria::data::Contexto ctx;
    valdoria::auth::ControleAcesso acesso{db, ctx};
    RelogioManual relogio;
    // The log file sits inside the test folder, so it goes away with it.
    QString arquivoLog = pasta.file(QStringLiteral("ValdoriaPDV.log"));
    valdoria::auth::TentativasPorJanela tentativas{relogio, arquivoLog};
};
