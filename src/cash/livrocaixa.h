#pragma once

// The back office's cash book (C000044) as this checkout feeds it. Several checkouts share one
// server, so a key is drawn atomically from the server's counter, with bounded retry when another
// checkout holds the counter; and an entry whose voucher is already printed is first stored here,
// in the local database, and leaves only once the server holds its row, however many tries it
// takes (a server that is down, a collision, a crash between the two databases).

#include "platform/decimal.h"

#include <QDate>
#include <QString>
#include <optional>

namespace valdoria::data { class Database; }

namespace valdoria::cash {

struct LancamentoCaixa {
    QString codCaixa;       // six digits
    QString codOperador;    // six digits
    QDate data;
    Decimal saida;
    Decimal entrada;
    Decimal valor;
    QString codConta;       // 199999 supply, 299999 withdrawal
    int movimento = 0;      // 1 supply, 2 withdrawal
    QString historico;
};

struct EnvioLivroCaixa {
    int enviados = 0;
    int pendentes = 0;      // still waiting after this round
    QString erro;           // the first failure of this round, for the operator
};

class LivroCaixaServidor {
public:
    LivroCaixaServidor(data::Database& local, data::Database& servidor);

    // Stores the entry in the local queue, in the local connection's current transaction when
    // there is one. Empty on success, otherwise the reason.
    QString guardar(const LancamentoCaixa& l);

    // Sends every queued entry, oldest first. Stops at the first one the server will not take.
    EnvioLivroCaixa enviarPendentes();

    int pendentes();

    // Draws the next cash-book key (C000000.SEQUENCIA of 000044 plus one) in a transaction of
    // its own; nothing when the server cannot be reached or stays busy.
    std::optional<qint64> proximaChave(QString* erro);

private:
    struct Pendente;
    // True when the server holds the entry's row (inserted now or found from an earlier try).
    bool enviar(Pendente& p, QString* erro);

    data::Database& local_;
    data::Database& servidor_;
};

} // namespace valdoria::cash
