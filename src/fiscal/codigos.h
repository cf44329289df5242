#pragma once

#include "platform/decimal.h"

#include <QString>
#include <optional>
#include <vector>

namespace valdoria {
class Prompts;
namespace data { class Database; }
}

namespace valdoria::fiscal {

// What the unique codes of coupons and their detail records are made of.
struct OrigemCodigo {
    QString cnpj;                                  // issuing company, digits
    QString serie = QStringLiteral("1");           // ini "Serie"
    QString especie = QStringLiteral("NFCE");      // document kind of the register
    QString caixa = QStringLiteral("001");         // register series
};

// A code that starts with 16 zeros gets them replaced by the CNPJ (14) and the series (2).
QString ajustarCodigo(const QString& codigo, const OrigemCodigo& origem);

// 35 characters: CNPJ + series + kind + register + coupon number (12).
QString codigoCupom(const OrigemCodigo& origem, const QString& numeroCupom);
// 38 characters: the coupon code + the item sequence (3).
QString codigoCupomItem(const OrigemCodigo& origem, const QString& numeroCupom, int sequencia);
// Control coupons: number (11) + "N" + the item sequence (3).
QString codigoNaoFiscalItem(const OrigemCodigo& origem, const QString& numeroCupom, int sequencia);

// Code of the next NAO_FISCAL row: 1 + the highest control number recorded (1 when none).
// A database error is shown to the operator and gives no code: the caller abandons the operation.
std::optional<QString> proximoCodigoNaoFiscal(data::Database& db, const OrigemCodigo& origem,
                                              Prompts& prompts);

// In-memory tax-rate table of the data module: code and rate.
struct Aliquota {
    QString codigo;
    Decimal aliquota;
};

// The five rates the checkout starts with: 01T0017, 02T0007, 03T0012, 04T0025, 05T0000.
std::vector<Aliquota> tabelaAliquotasPadrao();

} // namespace valdoria::fiscal
