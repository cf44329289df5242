#pragma once

#include <QColor>
#include <QString>
#include <QVariant>
#include <functional>
#include <stdexcept>

namespace valdoria::data {
class Database;
struct Contexto;
} // namespace valdoria::data

namespace valdoria::auth {

// Given by the two callers of the operator login: a successful check also makes the operator the
// logged-in one.
inline const QString MarcadorOperador = QStringLiteral("001");
// The code that asks for a supervisor check instead of an operator one.
inline const QString CodigoSupervisor = QStringLiteral("MESTRE");

// The sales screen's message line (text, colour, icon number), for windows that report on it.
using LinhaMensagem = std::function<void(const QString& texto, const QColor& cor, int icone)>;

// The database could not answer the access check; goes up to the global error handler.
class ErroAcesso : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Outcome of the last supervisor window or cancellation panel. Guarded actions open a fresh window
// and read these right after it closes.
struct EstadoSupervisor {
    bool SupervisorAutorizou = false;
    bool SupervisorCancelou = false;
};

// The one check behind the login, the supervisor window and the cancellation password: the ADM
// table of the local database. Passwords are kept as salted hashes; a row still holding a plain
// password is accepted once and rewritten as its hash. Values always travel as bound parameters.
class ControleAcesso {
public:
    ControleAcesso(data::Database& local, data::Contexto& contexto) : db_(local), ctx_(contexto) {}

    // Operator code and password, or CodigoSupervisor and a supervisor password (rows MESTRE_1 to
    // MESTRE_5, tried in that order). With MarcadorOperador, a successful operator check stores
    // OperadorCodigo and OperadorNome. Throws ErroAcesso when the database fails.
    bool validarAcesso(const QString& codigo, const QString& senha, const QString& marcador = {});

    data::Contexto& contexto() { return ctx_; }

    // Stores the hash of a new password for an operator code or a MESTRE_n row. Empty text on
    // success, the reason otherwise.
    static QString definirSenha(data::Database& local, const QString& codigo, const QString& senha);

private:
    void substituirPorHash(const QString& coluna, const QVariant& chave, const QString& antiga,
                           const QString& senha);
    bool operador(const QString& codigo, const QString& senha, const QString& marcador);
    bool supervisor(const QString& senha);

    data::Database& db_;
    data::Contexto& ctx_;
};

} // namespace valdoria::auth
