#pragma once

#include "platform/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace valdoria::crediario {

struct Parcela {
    QDate vencimento;
    Decimal valor;
};

// `n` instalments of `valor`: monthly from `primeiro` (calendar months, clamped to the month's
// end), each valor / n rounded half to even to cents or, with `arredondar`, to whole reais; the
// difference goes to the last one.
std::vector<Parcela> CalcularParcelas(Decimal valor, int n, const QDate& primeiro, bool arredondar);

Decimal somaParcelas(const std::vector<Parcela>& parcelas);

// Why the plan cannot be recorded, empty when it can: no instalment, an instalment of 0 or less,
// one due before today, or a sum other than the crediário amount.
QString conferirParcelas(const std::vector<Parcela>& parcelas, Decimal valor, const QDate& hoje);

// The customer's credit standing as the local customer table keeps it.
struct Credito {
    QString situacao;      // "1" normal, "2" always authorised, "3" blocked
    Decimal limite;        // 0: no limit
    Decimal disponivel;
};

enum class DecisaoCredito {
    Livre,                 // goes on
    Bloqueado,             // refused
    Supervisor,            // supervisor authorisation (standing "2")
    PerguntarESupervisor,  // over the available credit: the operator is asked, then the supervisor
};
DecisaoCredito avaliarCredito(const Credito& credito, Decimal valor);

// The crediário amount may not exceed what is due on the sale.
QString conferirValorCrediario(Decimal valorCrediario, Decimal totalPagar);

// What the booklet and the receipt print about the customer.
struct ClienteCrediario {
    QString codigo, nome, endereco, cpf;
    QString numero, bairro, cidade, uf, cep;
};

// What the instalment dialog hands back to the finalisation.
struct VendaCrediario {
    ClienteCrediario cliente;
    std::vector<Parcela> parcelas;
    bool imprimirCarne = false;
    bool imprimirComprovante = false;
    Decimal limite, utilizado, disponivel;   // the customer's row, before this sale
    QString placa, km, vendedor;             // the vehicle panel (fuel stations, workshops)
};

// How the crediário receipt is laid out (configuration) and when it is printed.
struct OpcoesComprovante {
    bool espacado = false;   // IMPRIMIR_COMPROVANTE_ESPAC
    bool saldo = false;      // IMPRIMIR_SALDO_DISPONIVEL
    QDateTime agora;
    // The sale's own receipt lines, printed first as its second copy (IMPRIMIR_PROD_COMPROVANTE or
    // IMPRIMIR_SEGUNDA_VIA); empty for none.
    QStringList segundaVia;
};

// The receipt's lines ("COMPROVANTE DE CREDIÁRIO"): the instalments, the declarations and, with
// `saldo`, the limit, the amount used with this sale and the balance left.
QStringList linhasComprovante(const QString& cupom, const VendaCrediario& venda, int largura,
                              const OpcoesComprovante& opcoes);

// The booklet's lines ("CARNE DE PRESTACOES"), `largura` columns wide.
QStringList linhasCarne(const QString& cupom, const ClienteCrediario& cliente, const std::vector<Parcela>& parcelas,
                        int largura);

} // namespace valdoria::crediario
