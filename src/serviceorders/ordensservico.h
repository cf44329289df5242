#pragma once

#include "backoffice/escritaservidor.h"
#include "backoffice/reservas.h"
#include "platform/decimal.h"
#include "platform/resultado.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::serviceorders {

// One open service order with what its DAV prints.
struct OrdemServico {
    QString codigo;                     // six digits
    QDate data;
    QString cliente, atendente;         // names
    QString codCliente, codAtendente, cpf;
    Decimal total, subtotal, desconto;
    QString davAtual, dav;              // current DAV number, earlier ones separated by ","
    int davImpresso = 0;
    Decimal servicoSubtotal, servicoDesconto, servicoTotal;
    Decimal produtoSubtotal, produtoDesconto, produtoTotal;
    QString marca, modelo, serial, chassi;
};

struct ServicoOS {
    QString codServico, servico, complemento;
    Decimal valor, aliquota;
};

// Goods used on an order (its stock movements of the service-order kind), with the product.
struct MercadoriaOS {
    QString codProduto, produto, unidade, cst, codBarra;
    Decimal aliquota, qtde, unitario, total, desconto, acrescimo;
};

// The DAV columns of an order as they stand on the server.
struct EstadoDav {
    QString davAtual, dav;
    int davImpresso = 0;
    bool operator==(const EstadoDav&) const = default;
};

// What the order's DAV columns become once `numero` was printed: the number becomes the current
// one and a different current number moves to the front of the earlier ones.
EstadoDav davAposImpressao(const EstadoDav& atual, const QString& numero);

// "Nº do(s) Documento(s) Anterior(es): ..." or empty when there is no such line.
QString linhaDocumentosAnteriores(const QString& davAtual, const QString& dav, int davImpresso);

// A DAV number drawn at this checkout: "9", the checkout's three digits, the counter in six.
// Checkouts share the back office, so their numbers never meet.
QString numeroDavDoCaixa(const QString& caixa, qint64 contador);

// The lines of the DAV (after the management report's title).
QStringList linhasDav(const OrdemServico& os, const QString& numeroDav, const std::vector<ServicoOS>& servicos,
                      const std::vector<MercadoriaOS>& mercadorias, bool veiculo);

// The local record of a printed DAV: an existing row of the number gets the report's COO, a new
// number is inserted (ST_DAV). Empty on success.
QString registrarDavLocal(data::Database& local, const QString& numero, const QString& coo, const QString& codigo,
                          const QString& ecf, Decimal valor, const QDate& data);

// The back office's service orders as the counter sees them. Values are always bound.
class OrdensServico {
public:
    static inline const QString Tabela = QStringLiteral("C000051");
    // Stock movements of an order carry this kind; other documents may share its number.
    static inline const QString MovimentoOS = QStringLiteral("VENDA EM OS");

    OrdensServico(data::Database& servidor, data::Database& local, backoffice::Reservas& reservas)
        : servidor_(servidor), local_(local), reservas_(reservas), escrita_(servidor)
    {
    }

    // Open orders by number; with `codigo`, that order only (when still open).
    Resultado<std::vector<OrdemServico>> listar(const QString& codigo = {});
    Resultado<std::vector<ServicoOS>> servicos(const QString& codigo);
    Resultado<std::vector<MercadoriaOS>> mercadorias(const QString& codigo);
    // The sum of the order's services.
    Resultado<Decimal> totalServicos(const QString& codigo);

    // The first code among the services to import (value above 0) and the goods that this
    // checkout has no product for, with its description; empty when it has them all.
    QString semProdutoLocal(const std::vector<ServicoOS>& servicos, const std::vector<MercadoriaOS>& mercadorias);

    // Records on the server that `numero` was printed for the order: a compare-and-set on the
    // DAV columns as read, read again and merged when another checkout printed in between.
    backoffice::ResultadoEscrita registrarDav(const QString& codigo, const QString& numero);
    // The order cancelled on the server, only while still open.
    backoffice::ResultadoEscrita cancelar(const QString& codigo);

    backoffice::Reservas& reservas() { return reservas_; }
    data::Database& local() { return local_; }

private:
    data::Database& servidor_;
    data::Database& local_;
    backoffice::Reservas& reservas_;
    backoffice::EscritaServidor escrita_;
};

} // namespace valdoria::serviceorders
