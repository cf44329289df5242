#pragma once

#include <QString>

namespace valdoria::data {

// One checkout per local database: an exclusive lock on "<database>.lock" beside the database
// file, held while the object lives. The kernel lets it go when the process ends, however it ends,
// so a crashed checkout never leaves it behind. Other programs that share the database through
// Firebird (the TEF program) do not take it and are not held back by it.
class TravaBanco {
public:
    TravaBanco() = default;
    ~TravaBanco();
    TravaBanco(const TravaBanco&) = delete;
    TravaBanco& operator=(const TravaBanco&) = delete;

    // Takes the lock for the database text of a connection. Empty text on success (or when the
    // database is on a server, where no file of this computer stands for it); otherwise the text
    // for the operator.
    QString tomar(const QString& banco);
    void soltar();
    bool tomada() const { return fd_ >= 0; }

    // The lock file of a database file: beside it, same name plus ".lock". Links are followed, so
    // two spellings of one file give one lock.
    static QString arquivoTrava(const QString& banco);

private:
    int fd_ = -1;
};

} // namespace valdoria::data
