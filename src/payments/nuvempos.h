#pragma once

#include "platform/decimal.h"
#include "platform/http.h"
#include "platform/resultado.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace valdoria {
class IniFile;
}

namespace valdoria::payments {

// Where the POS terminals' cloud is and how the checkout signs in: "[POS]" of ValdoriaPDV.ini for
// the addresses, the API key and the CA bundle; the account from CONFIG_PDV (POS_EMAIL, POS_SENHA).
struct ConfiguracaoPos {
    QString urlIdentidade;   // identity service root (password sign-in)
    QString urlToken;        // secure-token service root (refresh)
    QString urlDocumentos;   // the project's database root, ending in ".../documents"
    QString chaveApi;
    QString caBundle;
    int timeoutMs = 15000;
    QString email, senha;

    static ConfiguracaoPos ler(const IniFile& ini, const QString& email, const QString& senha);
};

// One HTTP exchange: method, address, bearer token (empty: none) and body.
using TransporteHttp =
    std::function<RespostaHttp(const QByteArray& metodo, const QString& url, const QString& token, const QByteArray& corpo)>;
TransporteHttp transporteCurl(const OpcoesHttp& opcoes);

// The charge written for the terminal.
struct PedidoPos {
    QString tipo;            // "debito", "credito", "vale" or "pix"
    int parcelas = 1;
    QString clienteDocumento, clienteNome;
    Decimal valor;
    QString referencia;      // also the document's id
    QString email;
};
// The create request's body; times in UTC.
QByteArray corpoCobranca(const PedidoPos& pedido, const QDateTime& agora);
// "1" debit, "2" credit, "3" meal voucher, "4" PIX; empty for anything else.
QString codigoFormaPos(const QString& tipo);

// What the terminal side wrote when the customer paid.
struct PagamentoPos {
    QString nsu, codTransacao, bandeira, rede, cnpjCredenciador;
    Decimal valor;
};

enum class EstadoConsultaPos {
    NaoPago,     // no paid document yet (404)
    Pago,        // a paid document with the transaction data and the charged amount
    Divergente,  // a paid document for another amount
    Erro,        // no answer that can be trusted: try again later
};

struct ConsultaPos {
    EstadoConsultaPos estado = EstadoConsultaPos::Erro;
    PagamentoPos pagamento;
    QString erro;
};

// A charge still in the "Vendas" collection.
struct CobrancaPendentePos {
    QString idDocumento, formaPgto, codigo;
    int parcelas = 0;
    Decimal valor;
};

// The exchange with the cloud: sign-in and token upkeep, the charge documents and the paid
// collection. Tokens and the password stay in memory: they never reach a log or a message.
class ClientePos {
public:
    // `relogioMs`: a monotonic clock in milliseconds (token expiry); `registrar(metodo, texto)`:
    // the exception log.
    ClientePos(ConfiguracaoPos config, TransporteHttp transporte, std::function<qint64()> relogioMs,
               std::function<void(const QString&, const QString&)> registrar);

    const ConfiguracaoPos& configuracao() const { return config_; }
    bool conectado() const { return !token_.isEmpty(); }

    // Password sign-in; false with the reason in ultimoErro.
    bool entrar();
    // Before every call: a token with more than 5 minutes left is kept, one closer to its end is
    // refreshed, and a refresh refused ends in a new sign-in.
    bool manterToken();

    // Creates the charge document with the reference as its id. A lost answer is settled by
    // reading the document back, and a repeat finds it already there (409): never two documents.
    Resultado<QString> criar(const PedidoPos& pedido, const QDateTime& agora);
    // The paid document of charge `id`, checked against the amount charged.
    ConsultaPos consultarPago(const QString& id, Decimal valorCobrado);
    // Deletes the charge document; one already gone counts as deleted.
    bool excluir(const QString& id);
    // Every document of "Vendas".
    Resultado<std::vector<CobrancaPendentePos>> listar();

    const QString& ultimoErro() const { return erro_; }

private:
    bool renovar();
    // One document call with the token kept; a 401 renews the token and tries once more.
    RespostaHttp chamar(const QByteArray& metodo, const QString& url, const QByteArray& corpo = {});
    QString urlDocumento(const QString& colecao, const QString& id = {}) const;
    void guardarToken(const QString& token, const QString& refresh, const QString& expiraEm);

    ConfiguracaoPos config_;
    TransporteHttp transporte_;
    std::function<qint64()> relogioMs_;
    std::function<void(const QString&, const QString&)> registrar_;
    QString token_, refresh_;
    qint64 expiraMs_ = 0;
    QString erro_;
};

// The exception log of the POS exchange: "ErroPos/LogExcecoes.log" under `pastaSistema`.
std::function<void(const QString&, const QString&)> logExcecoesPos(const QString& pastaSistema);
// A monotonic clock in milliseconds.
std::function<qint64()> relogioMonotonico();

} // namespace valdoria::payments
