#pragma once

#include "platform/decimal.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace valdoria::data {
class Database;
}

namespace valdoria::backoffice {

// The back-office document an open coupon is selling, kept beside the open coupon
// (VENDA_ORIGEM_TEMP) from the import until the sale is recorded or cancelled, so that a coupon
// rebuilt after a crash still knows what to close and what to release.
struct OrigemVenda {
    static inline const QString PreVenda = QStringLiteral("PREVENDA");
    static inline const QString Mesa = QStringLiteral("MESA");
    static inline const QString OrdemServico = QStringLiteral("OS");

    QString tipo;        // PreVenda, Mesa or OrdemServico
    QString chave;       // the document's code (c000074.codigo)
    QString referencia;  // printed reference, "PV" + code
    QString cliente;     // customer code of the document
    QString vendedor;    // seller code
    Decimal desconto, acrescimo;
    QStringList itens;   // keys of the imported lines

    // The server table the claim and the close are about.
    QString tabela() const;
};

// Writes (replaces) the origin of the open coupon `cupom`. Empty on success.
QString gravarOrigem(data::Database& local, const QString& cupom, const OrigemVenda& origem);
// The origin kept for the open coupon `cupom`, if any.
std::optional<OrigemVenda> lerOrigem(data::Database& local, const QString& cupom);
// Removes the origin rows (inside the caller's transaction when there is one). Empty on success.
QString apagarOrigem(data::Database& local);

} // namespace valdoria::backoffice
