#pragma once

#include "platform/decimal.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace valdoria::data {
class Database;
}

namespace valdoria::payments {

// The card terminal is driven by a separate TEF program in the program folder. This program never
// talks to the PIN pad: it leaves a request where the TEF program looks for it (files in the
// program folder, rows of CUPOM_TEF), starts the program and polls for the answer.
namespace ArquivosTEF {
inline const QString Programa = QStringLiteral("TEF.exe");
inline const QString SolicitacaoCpf = QStringLiteral("solicitacao_cpf.ini");
inline const QString RetornoCpf = QStringLiteral("retorno_cpf.ini");
inline const QString SolicitacaoCancelamento = QStringLiteral("solicitacao_cancelar_transacao.ini");
inline const QString RetornoCancelamento = QStringLiteral("retorno_dados_cancelamento_tef.ini");
inline const QString ComprovanteCliente = QStringLiteral("comprovanteCli.txt");
inline const QString ComprovanteEstabelecimento = QStringLiteral("comprovanteEstab.txt");
} // namespace ArquivosTEF

namespace StatusTEF {
inline const QString Aguardando = QStringLiteral("AGUARDANDO");
inline const QString Aprovada = QStringLiteral("APROVADA");
inline const QString Erro = QStringLiteral("ERRO");
inline const QString Cancelado = QStringLiteral("CANCELADO");
inline const QString Estornada = QStringLiteral("ESTORNADA");
} // namespace StatusTEF

class ProgramaTEF {
public:
    explicit ProgramaTEF(QString pasta) : pasta_(std::move(pasta)) {}

    const QString& pasta() const { return pasta_; }
    QString arquivo(const QString& nome) const;
    // Starts the TEF program of the folder; a missing or failing program is ignored, the poll
    // simply finds no answer.
    void iniciar() const;

private:
    QString pasta_;
};

// The consumer's CPF typed on the PIN pad.
class SolicitacaoCpf {
public:
    explicit SolicitacaoCpf(ProgramaTEF programa) : programa_(std::move(programa)) {}

    // Writes the request and starts the TEF program. False when the request cannot be written.
    bool solicitar();
    // nullopt while there is no answer. With an answer: its CPF, or `atual` when the answer has no
    // CPF key; the answer file is deleted.
    std::optional<QString> lerRetorno(const QString& atual = {});

private:
    ProgramaTEF programa_;
};

// The 750 ms poll for the CPF answer. Runs until an answer comes or it is stopped; no time-out.
class EsperaCpf : public QObject {
    Q_OBJECT
public:
    explicit EsperaCpf(SolicitacaoCpf solicitacao, QObject* parent = nullptr);

    bool iniciar();   // request + poll
    void parar() { timer_.stop(); }
    bool aguardando() const { return timer_.isActive(); }
    // Text returned when the answer carries no CPF.
    void definirTextoAtual(const QString& texto) { atual_ = texto; }

signals:
    void cpfRecebido(const QString& cpf);

private:
    void verificar();

    SolicitacaoCpf solicitacao_;
    QTimer timer_;
    QString atual_;
};

// A row of CUPOM_TEF: the card charge handed to the TEF program and its answer.
struct CobrancaTEF {
    int id = 0;
    QString descricao;   // the charge reference
    Decimal valor;
    QString formaPgto;
    QString status;
    QDateTime dataHora;
    QString nsu, codAutorizacao, bandeira, rede, ref, motivoErro;
    QString condicao, cnpjCredenciadora, tipoMaquininha, numeroCupom;
    QString comprovanteCliente, comprovanteEstabelecimento;
};

// Access to CUPOM_TEF for the exchange; values always travel as bound parameters.
class TabelaCupomTef {
public:
    explicit TabelaCupomTef(data::Database& local) : db_(local) {}

    // A new charge waiting for the TEF program.
    bool registrar(const QString& descricao, Decimal valor, const QString& formaPgto, const QDateTime& quando);
    std::optional<CobrancaTEF> porDescricao(const QString& descricao);
    // The row by its key; nothing when it is not there or cannot be read (see ultimoErro).
    std::optional<CobrancaTEF> porId(int id);
    // The operator gave up waiting for a charge: only a charge still waiting is cancelled, an
    // answer that came first stands. False on an error and when no waiting row was changed.
    bool cancelar(const QString& descricao);

    const QString& ultimoErro() const { return erro_; }

private:
    data::Database& db_;
    QString erro_;
};

// Reversal of an approved charge.
struct SolicitacaoEstorno {
    QString nsu, codAutorizacao, valor, dataHora, rede, ref;
};

struct RetornoEstorno {
    bool sucesso = false;
    QString nsuCancelada;
    QString comprovanteCliente, comprovanteEstabelecimento;
};

class EstornoTEF {
public:
    explicit EstornoTEF(ProgramaTEF programa) : programa_(std::move(programa)) {}

    // Deletes an old answer, writes the request and starts the TEF program.
    bool solicitar(const SolicitacaoEstorno& pedido);
    // nullopt while there is no answer; the answer file is deleted after reading.
    std::optional<RetornoEstorno> lerRetorno();

private:
    ProgramaTEF programa_;
};

} // namespace valdoria::payments
