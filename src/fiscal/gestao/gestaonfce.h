#pragma once

// The NFC-e management screen's work without widgets: listing the NFCE rows, the buttons each
// situation allows, sending, consulting and the pending run. Every change to a row is decided by
// what the authority answered (its cStat and a protocol that names this very document) and a
// record is never moved back on a doubtful answer.

#include "fiscal/nfce/mensagens.h"
#include "fiscal/nfce/sefaz.h"
#include "platform/decimal.h"
#include "platform/resultado.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::fiscal::gestao {

// Which buttons the selected row's NFE_SITUACAO allows. "Abrir na SEFAZ" keeps its state for 5.
struct BotoesSituacao {
    bool enviarSelecionada = false;
    bool transmitir = false;
    bool danfe = false;
    bool eventos = false;
    bool email = false;
    std::optional<bool> abrirSefaz;   // nothing: unchanged
};
BotoesSituacao botoesPorSituacao(int situacao);

// "Aguardando Envio/Contingência", "Aceita/Emitida", "Cancelada"; empty for the others.
QString legendaSituacao(int situacao);

// Columns the list may be sorted by (the header clicks); nothing else reaches the SQL text.
enum class Ordem { Numero, Data, DataSaida, Modelo, Serie, Cfop, TotalNota, BaseCalculo, ValorIcms };
std::optional<Ordem> ordemDaColuna(const QString& coluna);   // "numero", "data", ... any case

struct FiltroNFCe {
    QDate inicio = QDate::currentDate();
    QDate fim = QDate::currentDate();   // included: the whole day
    std::optional<int> cliente;         // CODCLIENTE
    QString numero;                     // any date when given; "000000000" counts as none
    std::optional<Ordem> ordem;         // nothing: DATA, DATA_SAIDA, HORA
};

struct LinhaNFCe {
    QString codigo;
    QString numero;
    QDateTime data;
    QDateTime dataSaida;
    QString modelo, serie, cfop;
    Decimal totalNota, baseCalculo, valorIcms;
    int situacao = 0;
    int codCliente = 0;
    QString chave, digest, arquivoXml, codigoCupom, protocolo;
};

struct TotaisNFCe {
    int emitidos = 0;
    Decimal valorEmitidos;
    int cancelados = 0;
    Decimal valorCancelados;
    int listados = 0;
};
TotaisNFCe totais(const std::vector<LinhaNFCe>& linhas);

class ListaNFCe {
public:
    explicit ListaNFCe(data::Database& local) : local_(local) {}
    // The rows of the filter: dates as whole days (from the first day's start to the start of
    // the day after the last), or one number across every date.
    Resultado<std::vector<LinhaNFCe>> listar(const FiltroNFCe& filtro) const;
    std::optional<LinhaNFCe> linha(const QString& codigo) const;

private:
    data::Database& local_;
};

// What a consultation answer does to the local record.
struct DecisaoConsulta {
    enum class Acao {
        Nada,        // the record stays as it is
        Autorizar,   // 3 → 6 with the verified protocol
        Cancelar,    // 3/6 → 8 with the cancellation's protocol
        Reativar,    // 8 → 6: the authority holds it authorised and not cancelled
    };
    Acao acao = Acao::Nada;
    QString mensagem;
    bool alerta = false;   // the operator must not miss it
};
// `documento`: the document as stored (key, digest, environment); `situacao`: NFE_SITUACAO.
DecisaoConsulta decidirConsulta(int situacao, const nfce::DadosNFe& documento, const nfce::RetornoConsulta& retorno);

struct ResultadoOperacao {
    bool ok = false;          // the record now says what the authority holds
    bool alterado = false;    // the row was written
    bool alerta = false;
    QString mensagem;
    int cStat = 0;
};

struct ResumoPendentes {
    int encontradas = 0;
    int autorizadas = 0;      // sent and authorised now
    int recuperadas = 0;      // the authority already held them: recorded from the consultation
    int falhas = 0;
    QString texto() const;
};

// Sending and consulting the recorded documents. The XML file named by the row must carry the
// row's key; only a protocol that names that key and digest makes a row authorised.
class OperacoesNFCe {
public:
    // `sefaz` may be absent (no certificate): every call then says why and changes nothing.
    // `pastaXml`: the base folder of the XML files (events found by a consultation go there).
    OperacoesNFCe(data::Database& local, const nfce::SefazNFCe* sefaz, QString pastaXml);

    // Transmitir: sends the row's document.
    ResultadoOperacao transmitir(const QString& codigo);
    // Consultar: asks the authority and corrects the row by the answer.
    ResultadoOperacao consultar(const QString& codigo);
    // Enviar Pendentes: the documents at 3 of the last 30 days up to `hoje`, oldest number first;
    // each is consulted first, so that one the authority already holds is not sent again.
    ResumoPendentes enviarPendentes(const QDate& hoje);
    // The rows enviarPendentes would take.
    std::vector<LinhaNFCe> pendentes(const QDate& hoje) const;

private:
    struct Documento {
        LinhaNFCe linha;
        QByteArray nfe;        // the signed NFe of the file
        nfce::DadosNFe dados;
    };
    Resultado<Documento> carregar(const QString& codigo) const;
    // Records an authorisation after checking it against the row's key and digest.
    ResultadoOperacao registrarAutorizacao(const Documento& d, const nfce::Envio& envio, int situacaoAnterior);

    data::Database& local_;
    const nfce::SefazNFCe* sefaz_;
    QString pastaXml_;
};

inline constexpr int DiasPendentesGestao = 30;

} // namespace valdoria::fiscal::gestao
