#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace valdoria {
class Prompts;
}

namespace valdoria::data {

class Database;

// Applies the update scripts shipped in the "sql" folder of the program: every scDAT*.sql not
// yet listed in VERSOES, in plain name order, then sql.sql. An applied script is recorded and its
// file deleted; a failing one stops the run and stays, with the later ones, for the next start.
// A database that is not a checkout's is refused before any of them runs.
class AtualizarBanco {
public:
    using Splash = std::function<void(const QString&)>;

    AtualizarBanco(Database& local, Prompts& prompts, Splash splash = {})
        : db_(local), prompts_(prompts), splash_(std::move(splash)) {}

    // Returns an empty text, or the error that must end the start-up (VERSOES unreadable, or the
    // database is not a checkout's).
    QString executar(const QString& pastaSql);

    // The statements of an update script: lines are trimmed and joined with nothing in between
    // until a line ends with ";" or is empty; runs of blanks become one.
    static QStringList comandos(const QString& conteudo);

private:
    // Runs the statements of one file; false after reporting the first failure.
    bool aplicar(const QString& arquivo, const QString& rotulo);
    void mostrar(const QString& texto) const { if (splash_) splash_(texto); }

    Database& db_;
    Prompts& prompts_;
    Splash splash_;
};

} // namespace valdoria::data
