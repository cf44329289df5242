/*
 * Brings the checkout database up to date from script files in a folder. comandos splits a
 * script's text into statements, aplicar runs them one by one and stops at the first failure, and
 * executar picks the scDAT*.sql files, skips those already recorded in VERSOES, records each newly
 * applied one and deletes the files. A database of another kind is refused before any script runs,
 * and sql.sql, when present, runs last without being recorded.
 */
#include "atualizarbanco.h"

#include "database.h"
#include "funcoes.h"
#include "platform/prompts.h"
#include "schema.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <algorithm>

namespace valdoria::data {

namespace {

QString falhaVersoes(const QSqlQuery& consulta)
{
    const QString erro = consulta.lastError().text().trimmed();
    // Some drivers give an empty error text; the fallback keeps the returned error non-empty,
    // which the caller takes as the signal to stop.
    return erro.isEmpty() ? QStringLiteral("Não foi possível ler a tabela VERSOES.") : erro;
}

} // namespace

QStringList AtualizarBanco::comandos(const QString& conteudo)
{
    QStringList linhas = conteudo.split(QLatin1Char('\n'));
    QStringList saida;
    qsizetype i = 0;
    // A statement may span several lines: "create table t (" and "  a int);" become "create table
    // t (a int);". When the lines run out, whatever was gathered is still kept, even without a
    // ";".
    while (i < linhas.size()) {
        QString comando;
        while (i < linhas.size()) {
            const QString linha = linhas.at(i++).trimmed();
            comando += linha;
            if (linha.endsWith(QLatin1Char(';')) || linha.isEmpty())
                break;
        }
        // Empty lines between statements give empty groups, which are skipped.
        if (comando.isEmpty())
            continue;
        // Each pass halves long runs of blanks: five blanks become 3, then 2, then 1.
        for (int n = 0; n < 50; ++n)
            comando.replace(QLatin1String("  "), QLatin1String(" "));
        saida << comando;
    }
    return saida;
}

bool AtualizarBanco::aplicar(const QString& arquivo, const QString& rotulo)
{
    // A file that cannot be opened gives no statements, so aplicar returns true for it.
    QFile f(arquivo);
    QString conteudo;
    if (f.open(QIODevice::ReadOnly))
        conteudo = QString::fromUtf8(f.readAll());
    for (const QString& comando : comandos(conteudo)) {
        // The statement terminator belongs to the script, not to the statement the engine runs.
        QString sql = comando;
        if (sql.endsWith(QLatin1Char(';')))
            sql.chop(1);
        QSqlQuery q(db_.handle());
        // Statements run one at a time with no surrounding transaction, so those before a failing
        // one stay applied; the message shows the failing statement as written, with its ";".
        if (q.exec(sql))
            continue;
        prompts_.message(QStringLiteral("Atenção, não foi possível aplicar todas as alterações do banco de dados.\r\rMensagem nativa: \r")
                             + QLatin1Char('"') + comando + QLatin1Char('"') + QStringLiteral("\r\r")
                             + q.lastError().text().trimmed() + QStringLiteral("\r") + QStringLiteral("Atualização: ")
                             + QLatin1Char('"') + rotulo + QLatin1Char('"'),
                         QStringLiteral("Atenção"), PromptIcon::Warning);
        return false;
    }
    return true;
}

QString AtualizarBanco::executar(const QString& pastaSql)
{
    QDir pasta(pastaSql);
    QStringList scripts = pasta.entryList({QStringLiteral("scDAT*.sql")}, QDir::Files);
    const QString sqlSql = pasta.filePath(QStringLiteral("sql.sql"));
    const bool temSqlSql = QFile::exists(sqlSql);
    // With no scripts and no sql.sql the database kind is not checked at all.
    if (scripts.isEmpty() && !temSqlSql) {
        QSqlQuery(db_.handle()).exec(QStringLiteral("select * from versoes"));
        return {};
    }

    // These scripts are the checkout's: a back-office database gets none of them, not even the
    // VERSOES rows.
    if (const QString erro = verificarTipoBanco(db_, DatabaseKind::Local); !erro.isEmpty())
        return erro;

    mostrar(QStringLiteral("Verificando atualizações..."));
    // A missing VERSOES table only warns here; if the lookups below then fail, falhaVersoes ends
    // the run with their error.
    const QStringList tabelas = db_.tableNames();
    if (std::none_of(tabelas.begin(), tabelas.end(), [](const QString& t) {
            return t.compare(QLatin1String("versoes"), Qt::CaseInsensitive) == 0;
        }))
        prompts_.message(QStringLiteral("Atenção, Tabela de Versões não encontrada no banco de dados."),
                         QStringLiteral("Atenção"), PromptIcon::Warning);

    // Plain text order: scDAT10.sql runs before scDAT9.sql.
    std::sort(scripts.begin(), scripts.end());
    for (const QString& nome : scripts) {
        mostrar(QStringLiteral("Verificando atualização ") + nome);
        QSqlQuery consulta(db_.handle());
        if (!consulta.prepare(QStringLiteral("select * from versoes where arquivosql = ?")))
            return falhaVersoes(consulta);
        // Names are lower-cased both when looked up and when recorded, so the check does not
        // depend on the file name's case.
        consulta.addBindValue(nome.toLower());
        if (!consulta.exec())
            return falhaVersoes(consulta);
        const bool aplicado = consulta.next();
        // Releases the result set before other statements run on the same connection.
        consulta.finish();
        if (!aplicado) {
            mostrar(QStringLiteral("Aplicando atualização ") + QLatin1Char('"') + nome + QLatin1Char('"')
                    + QStringLiteral(" Aguarde..."));
            // The break skips the removal below, so the failing file and all later ones remain for
            // the next start.
            if (!aplicar(pasta.filePath(nome), nome))
                break;
            QSqlQuery registro(db_.handle());
            registro.prepare(QStringLiteral("insert into versoes (arquivosql,data,hora) values (?,?,?)"));
            registro.addBindValue(nome.toLower());
            registro.addBindValue(dataSQL(QDate::currentDate()));
            registro.addBindValue(QTime::currentTime().toString(QStringLiteral("hh:mm")));
            if (!registro.exec()) {
                prompts_.message(QStringLiteral("Atenção, não foi possível aplicar todas as alterações do banco de dados.\r\rMensagem nativa: \r")
                                     + QStringLiteral("\"insert into versoes\"\r\r") + registro.lastError().text().trimmed()
                                     + QStringLiteral("\rAtualização: \"") + nome + QLatin1Char('"'),
                                 QStringLiteral("Atenção"), PromptIcon::Warning);
                break;
            }
        }
        // Also reached for files already listed in VERSOES, which are deleted without running
        // again.
        QFile::remove(pasta.filePath(nome));
    }

    QSqlQuery(db_.handle()).exec(QStringLiteral("select * from versoes"));

    // sql.sql runs whenever present, even after a break above, is never recorded in VERSOES, and
    // is deleted whether or not its statements succeeded.
    if (temSqlSql) {
        aplicar(sqlSql, QStringLiteral("SQL.SQL"));
        QFile::remove(sqlSql);
    }
    return {};
}

} // namespace valdoria::data
