#pragma once

#include "backoffice/reservas.h"
#include "platform/decimal.h"
#include "platform/resultado.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::mesas {

// One open table of the list: its number, opening and what it consumed so far (cancelled lines
// included, as the waiters see it).
struct Mesa {
    int numero = 0;
    QDate data;
    QTime hora;
    Decimal consumo;
};

// The table's header: the check document the back office printed for it.
struct CabecalhoMesa {
    int numero = 0;
    QDate data;
    QTime hora;
    QString ecf, cer, coo;
};

// One consumption line with its product.
struct LinhaMesa {
    int codigo = 0;            // r000002.codigo: the line's key and its order
    int codProduto = 0;
    QString produto, unidade, cst, codBarra;
    Decimal aliquota, qtde, unitario, total;
    bool cancelado = false;
};

// "ECF: 001 - Conferência de Mesa - CER No. 0012 - COO No. 000345": the zeros only lengthen.
QString referenciaMesa(const CabecalhoMesa& c);

// The lines of the table check, from its first "** AGUARDE ..." to the last, 48 columns.
QStringList linhasConferencia(const CabecalhoMesa& c, const std::vector<LinhaMesa>& linhas);

// The back office's open tables as the counter sees them. Values are always bound.
class Mesas {
public:
    static inline const QString Tabela = QStringLiteral("R000001");

    Mesas(data::Database& servidor, backoffice::Reservas& reservas) : servidor_(servidor), reservas_(reservas) {}

    // Tables with at least one line, by number.
    Resultado<std::vector<Mesa>> listar();
    // The table's lines in the order they were posted.
    Resultado<std::vector<LinhaMesa>> linhas(int numero);
    Resultado<std::optional<CabecalhoMesa>> cabecalho(int numero);

    backoffice::Reservas& reservas() { return reservas_; }
    data::Database& servidor() { return servidor_; }

private:
    data::Database& servidor_;
    backoffice::Reservas& reservas_;
};

} // namespace valdoria::mesas
