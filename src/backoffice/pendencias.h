#pragma once

#include "backoffice/escritaservidor.h"

#include <QString>
#include <QStringList>

namespace valdoria::backoffice {

// What a recorded sale still owes the back-office server, kept in the local table
// PENDENCIA_SERVIDOR. The sale's recording transaction writes the row (registrar) together with
// the sale, so the promise is durable exactly when the sale is. After the commit, and again at
// start-up, on the sales screen's timer and before an importer screen opens, aplicar() carries
// each row over to the server with a conditional update (the document must still be open, one row
// expected), releases the document's claim in the same server transaction, and only then deletes
// the local row. Applying twice is harmless: a document found already closed counts as done.
//
// Kinds are a closed list with their own statements; no SQL travels through the table.
class Pendencias {
public:
    static inline const QString ConcluirPreVenda = QStringLiteral("CONCLUIR_PREVENDA");
    // A table's sold lines leave the server; the table goes when nothing else is left on it.
    static inline const QString FecharMesa = QStringLiteral("FECHAR_MESA");
    // A service order sold: closed only while still open.
    static inline const QString FecharOrdemServico = QStringLiteral("FECHAR_OS");

    Pendencias(data::Database& local, data::Database& servidor, QString caixa)
        : local_(local), escrita_(servidor), caixa_(std::move(caixa)) {}

    // Inside the caller's local transaction (the sale's recording). Empty on success.
    static QString registrar(data::Database& local, const QString& tipo, const QString& chave, const QString& cupom);
    // The same, naming the document's lines the sale took (their keys).
    static QString registrar(data::Database& local, const QString& tipo, const QString& chave, const QString& cupom,
                             const QStringList& itens);

    struct Resumo {
        int concluidas = 0;
        int pendentes = 0;   // rows still waiting after this round
        QString erro;        // the last failure, for the status line
        bool tudoFeito() const { return pendentes == 0 && erro.isEmpty(); }
    };
    Resumo aplicar();

    // "TABELA/CODIGO" of the documents whose close is still queued or whose open coupon is still
    // on this checkout: their claims stay at start-up.
    QStringList documentosPendentes();

    // At start-up: the queued closes applied, then this checkout's other claims released (left
    // by a crash between the claim and the coupon). How many claims went; -1 when the server
    // could not be asked.
    int arrumarNaPartida(QString* erro = nullptr);

    // The server table of a kind (for the claim that goes with it).
    static QString tabelaDoTipo(const QString& tipo);

private:
    ResultadoEscrita aplicarUma(const QString& tipo, const QString& chave, const QStringList& itens);

    data::Database& local_;
    EscritaServidor escrita_;
    QString caixa_;
};

} // namespace valdoria::backoffice
