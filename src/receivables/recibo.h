#pragma once

#include "regras.h"

#include <QDate>
#include <QStringList>
#include <vector>

namespace valdoria::receivables {

// What the payment receipt prints.
struct DadosRecibo {
    QString empresa, cliente, cpf;
    Decimal liquido, desconto, juros, pagamento, restante;
    std::vector<ContaReceber> pagas;     // the receivables of this payment, as they were before it
    std::vector<LinhaConta> abertas;     // the customer's open receivables after it
    ConfiguracaoReceber cfg;
    QDate hoje;
    bool completo = true;                // IMPRIMIR_RECIBO_RECEBER 1
    bool segundaVia = false;
};

QStringList linhasRecibo(const DadosRecibo& d);

struct ClienteReceber;

// The instalment booklet again for the receivables listed: the marked ones while any is marked,
// otherwise all; headed by the purchase date, each with its own document and original value.
QStringList linhasCarne(const ClienteReceber& cliente, const std::vector<LinhaConta>& linhas);

// "segunda-feira, 14 de dezembro de 2026."
QString dataPorExtenso(const QDate& data);

} // namespace valdoria::receivables
