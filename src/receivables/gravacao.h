#pragma once

#include "backoffice/escritaservidor.h"
#include "regras.h"

#include <QDate>
#include <QString>

namespace valdoria::data {
class Database;
}

namespace valdoria::receivables {

// Where the payment goes and what names its rows.
struct DadosGravacao {
    QString codCliente, nomeCliente;
    QString codCaixa;        // the cash register row (six digits): codcaixa and codoperador of the cash book
    QDate dataPagamento;     // the dialog's payment date
    QDate dataCaixa;         // the cash register's date: cash book and remainder row
    QString planoRecebto;
    bool banco = false;
    QString codContaCorrente, documentoBanco, historicoBanco;   // bank mode
    QDate dataBanco;         // the bank row's date (the payment date when not given)
};

enum class FalhaGravacao { Nenhuma, ContaAlterada, CaixaFechado, Outra };

struct ResultadoGravacao {
    FalhaGravacao falha = FalhaGravacao::Nenhuma;
    QString codigoConta;   // the receivable another checkout changed
    QString erro;
    bool ok() const { return falha == FalhaGravacao::Nenhuma; }
};

// Writes a planned payment on the back-office server in one transaction: the cash register is
// checked open and kept so until the commit, every receivable is updated only while it still
// holds the values the plan was made from (one row each), and the receipts, the cash-book or
// bank rows, the remainder receivable and the customer's synchronisation mark go with them.
// Anything that does not go as planned rolls all of it back. The new rows' codes are drawn
// before, each in its own short transaction (a code drawn for a payment that did not happen is
// simply never used).
class GravacaoRecebimento {
public:
    explicit GravacaoRecebimento(data::Database& servidor) : db_(servidor), escrita_(servidor) {}

    ResultadoGravacao gravar(const PlanoPagamento& plano, const DadosGravacao& dados);

    static inline const QString TabelaPendente = QStringLiteral("C000007");

private:
    data::Database& db_;
    backoffice::EscritaServidor escrita_;
};

} // namespace valdoria::receivables
