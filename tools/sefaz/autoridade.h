#pragma once

// A local stand-in for the state authority's NFC-e web services, for the demo and the tests:
// it judges the request documents as an authority does (schema, signature, dates, numbers,
// NCMs), keeps what it authorised in a state file, and can misbehave on request.

#include "fiscal/nfce/mensagens.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <map>
#include <mutex>

namespace valdoria::sefaz {

struct Resposta {
    int http = 200;
    QByteArray corpo;          // SOAP envelope, or raw text for faults
    int atrasoMs = 0;          // wait before answering
};

struct Opcoes {
    QString arquivoEstado;     // JSON state; empty keeps it in memory only
    QString arquivoControle;   // scripted faults, one per line (see falhaSeguinte)
    QSet<QString> ncmInexistentes;
    int toleranciaMinutos = 5; // dhEmi accepted this far from the receipt time
    QString pastaEsquemas;
};

class Autoridade {
public:
    explicit Autoridade(Opcoes opcoes);

    // Handles one SOAP request (its body as posted).
    Resposta atender(const QByteArray& soap);

private:
    struct Falha {
        QString tipo;          // http, lento, perder, malformado, forjado, sem-protocolo, assincrono
        int valor = 0;
    };
    Falha falhaSeguinte(const QString& servico);

    QByteArray autorizar(const QByteArray& doc, const Falha& falha, int& atrasoMs);
    QByteArray retornoLote(const QByteArray& doc);
    QByteArray statusServico(const QByteArray& doc);
    QByteArray consultar(const QByteArray& doc, const Falha& falha);
    QByteArray evento(const QByteArray& doc);
    QByteArray inutilizar(const QByteArray& doc);

    // Judges one NFe; the protNFe text (authorised or rejected).
    QByteArray julgarNFe(const QByteArray& nfe, const Falha& falha);

    QString novoProtocolo();
    void carregar();
    void salvar() const;

    Opcoes opcoes_;
    fiscal::nfce::ValidadorMensagens validador_;
    std::mutex mutex_;
    QJsonObject estado_;       // "notas": number → record, "seq": protocol sequence, "inutilizadas"
    std::map<QString, QByteArray> lotes_;   // nRec → protNFe of asynchronous lots
};

// SOAP 1.2 envelope of an answer of the service whose request came in `namespaceServico`.
QByteArray envelopeResposta(const QString& namespaceServico, const QByteArray& documento);

} // namespace valdoria::sefaz
