#pragma once

// The request documents of the NFC-e web services and the reading of their answers. Answers are
// outside input: every field is read defensively and nothing is trusted as an authorisation
// unless it names this very document.

#include "fiscal/nfce/certificado.h"
#include "fiscal/nfce/venda.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

typedef struct _xmlSchema xmlSchema;

namespace valdoria::fiscal::nfce {

inline constexpr const char* NsNFeTexto = "http://www.portalfiscal.inf.br/nfe";

// Checks request documents against the official schema of their service (enviNFe, consSitNFe,
// consStatServ, consReciNFe, envEventoCancNFe, inutNFe). Each schema is parsed on first use.
class ValidadorMensagens {
public:
    explicit ValidadorMensagens(QString pastaEsquemas = {});
    ~ValidadorMensagens();
    ValidadorMensagens(const ValidadorMensagens&) = delete;
    ValidadorMensagens& operator=(const ValidadorMensagens&) = delete;

    // Empty when valid; one message per failure otherwise. The schema is chosen by the root
    // element; an unknown root is a failure.
    QStringList validar(const QByteArray& documento) const;

private:
    xmlSchema* esquema(const QString& arquivo) const;
    QString pasta_;
    mutable std::mutex mutex_;
    mutable QHash<QString, xmlSchema*> esquemas_;
};

// The authorisation protocol of one document (protNFe/infProt).
struct Protocolo {
    int cStat = 0;
    QString xMotivo;
    QString chave;
    QString numero;            // nProt
    QString dhRecbto;          // as the authority wrote it
    QString digVal;
    QByteArray xml;            // the protNFe element, for the nfeProc
};

struct RetornoAutorizacao {    // retEnviNFe and retConsReciNFe
    int cStat = 0;
    QString xMotivo;
    QString nRec;              // lot receipt, when answered asynchronously (103)
    std::optional<Protocolo> protocolo;
};

// A cancellation event the authority registered for a document (procEventoNFe of a consultation).
struct CancelamentoRegistrado {
    int tpEvento = 0;          // 110111 or 110112
    int cStat = 0;             // 135 or 155
    QString chave;
    QString protocolo;
    QString dhRegEvento;
    QByteArray procEvento;     // the procEventoNFe element
};

struct RetornoConsulta {       // retConsSitNFe
    int cStat = 0;
    QString xMotivo;
    QString chave;
    int tpAmb = 0;             // environment that answered (0: not said)
    std::optional<Protocolo> protocolo;
    // The registered cancellation of this document, when the answer carries one.
    std::optional<CancelamentoRegistrado> cancelamento;
};

struct RetornoStatus {         // retConsStatServ
    int cStat = 0;
    QString xMotivo;
    QString dhRecbto;
};

struct RetornoEvento {         // retEnvEvento with its retEvento
    // The event took effect: 135 registered, 155 cancellation registered out of time. 136
    // (registered but not tied to the document) cancels nothing.
    bool registrado() const { return cStat == 135 || cStat == 155; }
    int cStatLote = 0;
    QString xMotivoLote;
    int cStat = 0;             // of the event: 135 registered
    QString xMotivo;
    QString protocolo;
    QString dhRegEvento;
    QByteArray xmlRetEvento;   // the retEvento element
};

struct RetornoInutilizacao {   // retInutNFe
    int cStat = 0;             // 102 voided
    QString xMotivo;
    QString protocolo;
    QString dhRecbto;
    QByteArray xml;            // the whole answer
    QByteArray pedido;         // the signed inutNFe that was sent
};

// What identifies a signed document.
struct DadosNFe {
    QString chave;
    QString digestValue;
    QString numero;            // nNF
    QString serie;
    QString cnpj;
    QString dhEmi;
    int tpEmis = 1;
    Ambiente ambiente = Ambiente::Producao;
};
// From an NFe or an nfeProc; nothing when it is neither.
std::optional<DadosNFe> dadosNFe(const QByteArray& xml);
// The NFe element of an NFe or nfeProc text, as its own document; empty when there is none.
QByteArray extrairNFe(const QByteArray& xml);

// Request documents.
QByteArray pedidoAutorizacao(const QByteArray& nfeAssinada, const QString& idLote, bool sincrono = true);
QByteArray pedidoRetAutorizacao(Ambiente ambiente, const QString& nRec);
QByteArray pedidoStatus(Ambiente ambiente, const QString& uf);
QByteArray pedidoConsulta(Ambiente ambiente, const QString& chave);

struct DadosCancelamento {
    QString chave;
    QString cnpj;
    QString protocolo;         // nProt of the authorisation
    QString justificativa;     // 15 to 255 characters
    QDateTime quando;
    QString uf;                // issuer's state (its legal time)
    Ambiente ambiente = Ambiente::Producao;
    // Cancellation by substitution (110112): the key of the offline document issued in place of
    // this one, and the issuing program's version. Empty: a plain cancellation (110111).
    QString chaveSubstituta;
    QString verAplic;
};
inline constexpr int EventoCancelamento = 110111;
inline constexpr int EventoCancelamentoSubstituicao = 110112;
// envEvento with one signed cancellation event (110111, or 110112 when the substitute is named);
// the evento element alone goes to `evento`.
Resultado<QByteArray> pedidoCancelamento(const DadosCancelamento& dados, const CertificadoA1& certificado,
                                         QByteArray* evento = nullptr);

struct DadosInutilizacao {
    QString uf;
    QString cnpj;
    int ano = 0;               // two digits
    int serie = 1;
    qint64 inicial = 0, final_ = 0;
    QString justificativa;
    Ambiente ambiente = Ambiente::Producao;
};
Resultado<QByteArray> pedidoInutilizacao(const DadosInutilizacao& dados, const CertificadoA1& certificado);

// Answers: nothing when the text is not the expected answer document.
std::optional<RetornoAutorizacao> lerRetornoAutorizacao(const QByteArray& xml);
std::optional<RetornoConsulta> lerRetornoConsulta(const QByteArray& xml);
std::optional<RetornoStatus> lerRetornoStatus(const QByteArray& xml);
std::optional<RetornoEvento> lerRetornoEvento(const QByteArray& xml);
std::optional<RetornoInutilizacao> lerRetornoInutilizacao(const QByteArray& xml);

// Whether a protocol authorises this very document: status 100 (or 150, authorised late), the
// same access key and digest, a 15-digit protocol number and a receipt time. Empty when it
// does; the reason it does not otherwise.
QString conferirProtocolo(const Protocolo& protocolo, const QString& chave, const QString& digestValue);

// The authorised document as kept: nfeProc with the NFe and its protNFe. An nfeProc given in
// place of the NFe is unwrapped first, so the result never nests one nfeProc in another.
QByteArray montarNfeProc(const QByteArray& nfeAssinada, const QByteArray& protNFe);
// procEventoNFe of an event and its answer.
QByteArray montarProcEvento(const QByteArray& evento, const QByteArray& retEvento);

// The access key named in a duplicate answer ("[chNFe:...]" or "[chNFe: ...]"); empty when none.
QString chaveDoMotivo(const QString& xMotivo);

} // namespace valdoria::fiscal::nfce
