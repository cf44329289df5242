#pragma once

#include "backoffice/escritaservidor.h"

#include <QString>

namespace valdoria::backoffice {

// Claims on back-office documents (PDV_RESERVA): while a checkout sells a document, its row with
// the document's table and code tells every other checkout that the document is taken. The key
// of the table does the deciding, so two checkouts claiming at once end with exactly one winner;
// a claim not yet committed makes the other checkout wait for its outcome.
//
// Each call is one short server transaction of its own. A claim is released when its sale is
// recorded (together with the document's close, see Pendencias) or cancelled; a checkout releases
// its own leftovers at start-up, and a supervisor may release the claim of a dead checkout.
class Reservas {
public:
    // `caixa` is this checkout's identity (three digits).
    Reservas(data::Database& servidor, QString caixa) : escrita_(servidor), caixa_(std::move(caixa)) {}

    struct Resultado {
        enum class Tipo { Reservada, EmAtendimento, Falhou };
        Tipo tipo = Tipo::Falhou;
        QString caixa;   // the checkout holding it, for EmAtendimento
        QString erro;    // the text for the operator when not Reservada
        bool ok() const { return tipo == Tipo::Reservada; }
    };

    // Claims TABELA/CODIGO for this checkout. Claiming again what this checkout already holds is
    // a success (a retry after a lost answer).
    Resultado reservar(const QString& tabela, const QString& codigo, const QString& cupom = {});
    // Releases this checkout's claim; true when none is left (also when there was none).
    bool liberar(const QString& tabela, const QString& codigo, QString* erro = nullptr);
    // The claims this checkout left behind (a crash, a power cut), released at start-up, except
    // those still owed to a recorded sale whose close waits in the local queue. How many went, or
    // -1 on failure.
    int liberarAntigas(const QStringList& manter = {}, QString* erro = nullptr);
    // Whoever holds it: for the supervisor releasing a dead checkout's claim.
    bool liberarQualquer(const QString& tabela, const QString& codigo, QString* erro = nullptr);
    // The checkout holding TABELA/CODIGO, empty when nobody does.
    QString dono(const QString& tabela, const QString& codigo, QString* erro = nullptr);

    const QString& caixa() const { return caixa_; }

    static QString textoEmAtendimento(const QString& caixa)
    {
        return QStringLiteral("em atendimento no caixa ") + caixa;
    }

private:
    EscritaServidor escrita_;
    QString caixa_;
};

} // namespace valdoria::backoffice
