#pragma once

// NFC-e documents sent without a conclusive answer and then replaced by another document of the
// same sale (the offline one the operator chose, or a later one). The authority may hold the
// first one authorised: until that is known, its number stays taken and the checkout keeps a note
// of it. Once the replacing document is recorded, the first one is settled at the authority:
// authorised → recorded and cancelled (by substitution when the replacing one was issued offline
// and is authorised, plainly otherwise); unknown to the authority → its number is voided.

#include "fiscal/nfce/gravacao.h"
#include "fiscal/nfce/sefaz.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::fiscal::nfce {

// One replaced document, as noted on disk (one file per access key).
struct NotaEmDuvida {
    QString chave;
    QString numero;
    int serie = 1;
    QString arquivoXml;        // the signed document as it was sent
    QString substituta;        // access key of the document issued in its place
};

// Writes (or rewrites) the note of a replaced document. Empty text on success.
QString anotarEmDuvida(const QString& pastaXml, const NotaEmDuvida& nota);
std::vector<NotaEmDuvida> notasEmDuvida(const QString& pastaXml);

struct ResultadoDuvidas {
    int canceladas = 0;        // found authorised and cancelled
    int inutilizadas = 0;      // unknown to the authority: number voided
    int pendentes = 0;         // still to settle (no answer, refused, replacing one not recorded)
    QStringList falhas;        // what the authority or the database said, for the operator
};

class DocumentosEmDuvida {
public:
    DocumentosEmDuvida(data::Database& local, const SefazNFCe& sefaz, QString pastaXml, QString uf);

    QString verAplic;          // the program's version, carried by the substitution event
    std::function<QDateTime()> relogio;

    int quantidade() const { return int(notasEmDuvida(pastaXml_).size()); }
    ResultadoDuvidas resolver();

private:
    enum class Desfecho { Resolvida, Pendente };
    Desfecho resolver(const NotaEmDuvida& nota, ResultadoDuvidas& r);
    Desfecho cancelar(const NotaEmDuvida& nota, const QByteArray& nfe, const Envio& autorizacao, int situacaoSubstituta,
                      int tpEmisSubstituta, ResultadoDuvidas& r);
    Desfecho inutilizar(const NotaEmDuvida& nota, const DadosNFe& dados, ResultadoDuvidas& r);
    QDateTime agora() const { return relogio ? relogio() : QDateTime::currentDateTime(); }

    data::Database& local_;
    const SefazNFCe& sefaz_;
    QString pastaXml_;
    QString uf_;
};

} // namespace valdoria::fiscal::nfce
