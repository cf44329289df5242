#pragma once

#include "customers/clientes.h"
#include "platform/decimal.h"
#include "platform/resultado.h"
#include "regras.h"

#include <QDate>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::receivables {

// The situation filter of the list, in the combo's order.
enum class Filtro { Abertas, Vencidas, Recebidas, Todas };

// The customer as the list shows it (c000007).
struct ClienteReceber {
    QString codigo, nome, endereco, bairro, cidade, uf, cpf;
    Decimal limite;
    int situacao = 1;   // 3: credit blocked
    QString linhaEndereco() const;
};

struct RecebimentoAnterior {
    QString codigo;
    QDate data;
    Decimal pago, parcela, juros, desconto, troco, credito;
    std::array<Decimal, QuantidadeMeios> meios{};
    int caixaBanco = 1;
};

struct ProdutoDaVenda {
    QString produto;
    Decimal qtde, unitario, total;
};

struct ContaCorrente {
    QString codigo, conta, banco, agencia;
};

// Reads of the receivables screens on the back-office server. Every outside value is bound.
class ContasServidor {
public:
    explicit ContasServidor(data::Database& servidor) : db_(servidor) {}

    Resultado<ConfiguracaoReceber> configuracao();
    // Code (zero-padded to six, never "000000") first, then the name fragment.
    Resultado<std::vector<ClienteReceber>> clientes(const QString& texto);
    Resultado<ClienteReceber> cliente(const QString& codigo);
    Resultado<std::vector<ContaReceber>> doCliente(const QString& codCliente, Filtro filtro, const QDate& hoje);
    // A boleto number fragment, or a receivable's code when the text holds "/" (";" read as "/").
    Resultado<std::vector<ContaReceber>> porBoleto(const QString& texto, Filtro filtro, const QDate& hoje);
    // The receivables still open among `codigos`, in due-date order.
    Resultado<std::vector<ContaReceber>> abertas(const QString& codCliente, const QStringList& codigos);
    // A blocked customer (situation 3) goes back to 1 when no receivable of his is open at all.
    Resultado<bool> desbloquearSemAbertas(const QString& codCliente);
    // Oldest first.
    Resultado<std::vector<RecebimentoAnterior>> recebimentos(const QString& codigoConta, const QString& codCliente);
    // What the customer holds to his credit: the negated negative values of his open receivables.
    Resultado<Decimal> credito(const QString& codCliente);
    Resultado<std::vector<ProdutoDaVenda>> produtos(const QString& codVenda, const QString& codCliente);
    Resultado<bool> alterarNossoNumero(const QString& codigo, const QString& nossoNumero);
    Resultado<std::vector<ContaCorrente>> contasCorrentes(const QString& conta = {});
    // The cash register row of this checkout: situation 1 open; its date.
    struct Caixa {
        int situacao = 2;
        QDate data;
    };
    Resultado<Caixa> caixa(const QString& codCaixa);

    static QString condicao(Filtro filtro);

private:
    data::Database& db_;
};

ContaReceber contaDe(const QSqlQuery& q);

} // namespace valdoria::receivables
