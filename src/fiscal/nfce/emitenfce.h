#pragma once

// Emite_NFCe: issues the NFC-e of a sale: builds, signs and transmits it, answers every outcome
// the authority can give, and records the document (files and NFCE / NFCEITENS rows). The sales
// screen owns one issuer and calls it when a sale is finished in fiscal mode.

#include "fiscal/nfce/emissor.h"
#include "fiscal/nfce/gravacao.h"
#include "fiscal/nfce/sefaz.h"
#include "fiscal/numeracao.h"

#include <QDateTime>
#include <functional>
#include <optional>

namespace valdoria {
class Prompts;
namespace data { class Database; }
}

namespace valdoria::fiscal::nfce {

// The contingency flags of the sales screen and the main window.
struct EstadoContingencia {
    bool emitirEmContingencia = false;   // next issue offline (operator accepted contingency)
    bool contingenciaFixa = false;       // fixed contingency chosen from the menu
    bool modoContingencia = false;       // mode decided for the current issue
};

// What the sales screen hands over for one issue.
struct PedidoNFCe {
    Venda venda;               // items, payments, consumer, company, settings; number, series,
                               // emission time and contingency are the issuer's
    QString codigoCupom;       // CODIGO_CUPOM: the sale's coupon code
    QString codigoVenda;       // CD_VENDA
    int codigoCliente = 0;     // CODCLIENTE of the consumer, 0 when none
    // ReemissaoCupom: a stored sale issued later; its CUPOM row gets the fiscal number.
    bool reemissao = false;
    QString numeroCupomReemissao;
};

// The document the last successful issue produced (for the receipt and the sale's records).
struct NFCeEmitida {
    NFCeGerada nfce;
    QString numero;            // NumeroNFCe, 9 digits
    int serie = 1;
    bool contingencia = false;
    std::optional<Protocolo> protocolo;
    QString arquivoXml;
    QString codigoNFCe;        // NFCE.CODIGO; empty when the row could not be written
};

enum class CorMensagem { Azul, Vermelho, Amarelo };

// The message line while the checkout waits for the authority, which can take seconds.
inline const QString AguardeTransmissao = QStringLiteral("Aguarde... transmitindo NFC-e");
inline const QString AguardeConsulta = QStringLiteral("Aguarde... consultando NFC-e");

class EmissorNFCe {
public:
    struct Colaboradores {
        data::Database& local;
        Prompts& prompts;
        NumeracaoFiscal numeracao;             // NumeroFiscal and Serie of the ini
        const CertificadoA1& certificado;
        const ValidadorEsquema& validador;
        const SefazNFCe* sefaz = nullptr;      // none: every transmission fails as offline
        ConsultasNFCe consultas;               // CEST and benefit look-ups (the NCM question is ours)
        QString pastaXml;                      // PathSalvar
        QString arquivoLog;                    // the program's ".log"
    };

    explicit EmissorNFCe(Colaboradores colaboradores);

    // Emite_NFCe: true when a document was authorised or issued offline (and recorded as far as
    // the database allowed); false when no document was issued.
    bool Emite_NFCe(PedidoNFCe& pedido, EstadoContingencia& estado);

    const std::optional<NFCeEmitida>& ultima() const { return ultima_; }
    // Why the last issue that issued nothing failed, as the authority or the builder put it;
    // empty when it is not known.
    const QString& ultimaFalha() const { return ultimaFalha_; }

    // The operator message line (Imprime_display). A step that waits on the authority comes
    // right after its message: the screen must show it before returning.
    std::function<void(const QString& texto, CorMensagem cor)> mensagem;
    // InternetConectada; unset counts as connected.
    std::function<bool()> internetConectada;
    // Opens the clock dialog (modal) after a rejection for the clock; unset, the operator is told
    // where to set it.
    std::function<void()> abrirConfiguracaoDataHora;
    // The clock of the documents; unset is the system clock.
    std::function<QDateTime()> relogio;

private:
    enum class Passo { Concluido, Falhou, Repetir };

    Passo emitir(PedidoNFCe& pedido, EstadoContingencia& estado);
    Passo aposRejeicao(PedidoNFCe& pedido, const Envio& envio, const NFCeGerada& gerada, const QString& numero);
    // The next fiscal number that neither a stored document nor one in flight holds.
    std::optional<QString> numeroLivre(int serie, QString* erro);
    // A document of this sale noted on disk as sent without an answer (before a crash) becomes
    // the uncertain one again, to be consulted before anything new is sent.
    void restaurarEmEnvio(const PedidoNFCe& pedido);
    void descartarNotasRegistradas();
    // Stores the document (XML file, number, NFCE row); true when its row is stored.
    bool registrar(const PedidoNFCe& pedido, const NFCeGerada& gerada, const QString& numero,
                   bool contingencia, const Envio* envio);
    std::optional<QString> perguntarNcm();
    void avisar(const QString& texto, CorMensagem cor = CorMensagem::Azul);
    void falhou();
    void registrarLog(const QStringList& linhas);
    void logExcecao(const QString& mensagem, const QString& tipo);
    QDateTime agora() const { return relogio ? relogio() : QDateTime::currentDateTime(); }

    Colaboradores amb_;
    std::optional<NFCeEmitida> ultima_;
    QString ultimaFalha_;
    // A document of this sale sent without a usable answer: the authority may hold it.
    struct Incerto {
        NFCeGerada nfce;
        QString numero;
        QString codigoCupom;   // the coupon code the document was issued under
        QString venda;         // the open coupon it belongs to
        bool confirmada = false;   // the authority answered that it holds it (204)
    };
    // Keeps an unanswered document replaced by the one of key `chaveSubstituta` (its row, its
    // file, its note): empty text on success.
    QString substituir(const Incerto& doc, const PedidoNFCe& pedido, const QString& chaveSubstituta);
    std::optional<Incerto> incerto_;
    bool duplicidadeAutomatica_ = false;
};

} // namespace valdoria::fiscal::nfce
