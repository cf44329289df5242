#pragma once

// Supervision of the NFC-e connection (online, offline contingency, fixed contingency), the
// transmission of documents issued offline and the cancellation of a coupon's NFC-e. No widgets:
// the sales screen owns the timer and the labels and draws what these classes answer.

#include "fiscal/nfce/duvidas.h"
#include "fiscal/nfce/emitenfce.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace valdoria {
class Prompts;
namespace data { class Database; struct TEmpresa; }
namespace fiscal { class Ecf; struct EstadoVendaEcf; }
}

namespace valdoria::fiscal::nfce {

// Interval of the sales screen's supervision timer.
inline constexpr int IntervaloSupervisaoMs = 11000;
// Documents issued offline must reach the authority within this many hours.
inline constexpr int PrazoContingenciaHoras = 24;
// From this age on the operator is warned that the window is closing.
inline constexpr int AvisoContingenciaHoras = 16;
// While documents wait and the connection is up, automatic sending is tried again this often.
inline constexpr int IntervaloReenvioSegundos = 300;
// Older rows are no longer offered for transmission.
inline constexpr int JanelaPendentesDias = 3;

enum class CorStatus { Branco, Amarelo, Vermelho };

// What waits for transmission.
struct Pendentes {
    int quantidade = 0;
    std::optional<QDateTime> maisAntiga;   // emission of the oldest one
};

// What the status label shows after a supervision step.
struct StatusContingencia {
    QString texto;             // "ONLINE", "CONTINGÊNCIA OFFLINE", ... " - NFC-e PENDENTES DE ENVIO"
    CorStatus cor = CorStatus::Branco;
    bool mostrarEnviar = false;// the "[CTRL + E] Enviar NFC-e Pendentes" button
    Pendentes pendentes;
    QString detalhe;           // count and age of the waiting documents; empty when none
    bool alerta = false;       // the oldest one is close to (or past) the legal window
};

// Outcome of one run of the pending transmission.
struct ResultadoEnvioPendentes {
    int autorizadas = 0;
    int recuperadasPorConsulta = 0;   // the authority already held them: nothing was sent
    int falhas = 0;
    ResultadoDuvidas duvidas;         // replaced documents settled in the same run
};

// "3 NFC-e aguardando envio - a mais antiga há 5h12min" and whether it deserves a warning.
QString textoPendentes(const Pendentes& p, const QDateTime& agora, bool* alerta = nullptr);

class SupervisaoContingencia {
public:
    SupervisaoContingencia(data::Database& local, Prompts& prompts, EstadoContingencia& estado);

    // The web-service client; none: every transmission fails as offline.
    const SefazNFCe* sefaz = nullptr;
    // InternetConectada; unset counts as connected.
    std::function<bool()> internetConectada;
    std::function<QDateTime()> relogio;
    // The operator message line.
    std::function<void(const QString&)> mensagem;
    // [Configuração] automatic sending of pending documents.
    bool envioAutomatico = false;
    // Documents replaced after an unanswered send, settled at the authority while online (after
    // the pending transmission, since the substitution event needs the replacing one authorised).
    DocumentosEmDuvida* duvidas = nullptr;

    bool onlineNFCe() const { return online_; }
    const StatusContingencia& status() const { return status_; }

    // One supervision step: decides the mode, counts the pending documents and works out the
    // label. True when the label text changed (the screen redraws it). When the step turns the
    // label to "ONLINE - NFC-e PENDENTES DE ENVIO" and automatic sending is on, the pending
    // documents are transmitted at once.
    bool passo();
    // Forgets the last label, so that the next step acts as on a change (the client and the
    // automatic sending are wired after the first step).
    void reavaliar() { status_ = {}; ultimoEnvioAutomatico_.reset(); }
    // The menu item "NFC-e: Emissão em Contingência Fixa" was toggled to `marcado`.
    void alternarContingenciaFixa(bool marcado);
    // Click on the status label: true when the NFC-e management screen is to open.
    bool explicarStatus();

    Pendentes pendentes();
    // Documents not cancelled at the authority whose sale was cancelled here.
    int validasDeVendaCancelada();
    // Transmits every pending document. The authority is asked first whether it already holds
    // each one, so a document whose answer was lost is recorded, never sent again.
    ResultadoEnvioPendentes enviarPendentes();

private:
    QDate inicioJanela() const;
    QDateTime agora() const { return relogio ? relogio() : QDateTime::currentDateTime(); }
    void avisar(const QString& texto) { if (mensagem) mensagem(texto); }

    data::Database& local_;
    Prompts& prompts_;
    EstadoContingencia& estado_;
    bool online_ = true;
    StatusContingencia status_;
    std::optional<QDateTime> ultimoEnvioAutomatico_;
    std::optional<QDateTime> ultimaResolucao_;
};

// What the cancellation receipt prints.
struct ReciboCancelamento {
    fiscal::Ecf* ecf = nullptr;                 // none: no receipt
    fiscal::EstadoVendaEcf* estadoEcf = nullptr;
    const data::TEmpresa* empresa = nullptr;
    int operadorCodigo = 0;
    QString operadorNome;
};

// Cancela_Documento_Fiscal and Cancela_NFCe: the cancellation event (110111) of a coupon's NFC-e.
class CancelamentoNFCe {
public:
    CancelamentoNFCe(data::Database& local, Prompts& prompts, const SefazNFCe* sefaz);

    QString pastaXml;                    // where the event's procEventoNFe is kept
    QString uf = QStringLiteral("RS");
    ReciboCancelamento recibo;
    std::function<QDateTime()> relogio;
    std::function<void(const QString&)> mensagem;

    // "CANCELADO" (also for a control coupon, which has no NFC-e) or "NAO CANCELADO" (a fiscal
    // coupon whose NFC-e is not recorded here is refused, with the reason).
    QString Cancela_Documento_Fiscal(const QString& codigoCupom);
    void Cancela_NFCe(const QString& codigoCupom, QString& resultado);

    // 15 to 255 characters once trimmed.
    static bool justificativaValida(const QString& texto);
    // The event's time: now, unless the authorisation lies in the future of this clock.
    static QDateTime momentoEvento(const QDateTime& agora, const QDateTime& autorizacao);

private:
    std::optional<QString> perguntarJustificativa();
    void imprimirRecibo(const QString& numero);
    QDateTime agora() const { return relogio ? relogio() : QDateTime::currentDateTime(); }

    data::Database& local_;
    Prompts& prompts_;
    const SefazNFCe* sefaz_;
};

} // namespace valdoria::fiscal::nfce
