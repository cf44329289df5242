/*
 * Creates a checkout database for one benchmark and fills ESTOQUE in a single transaction. The
 * temporary folder holds both the Firebird root and DATPDV.FDB, so both are removed when the
 * object is destroyed. The schema is created before any connection opens. A failed create or a
 * failed insert ends the process through qFatal.
 */
#pragma once

// A checkout database of its own for a benchmark: an embedded DATPDV.FDB in a temporary folder
// with `produtos` products (codes from 500000, barcodes 78 + 11 digits), named by `nome(i)`,
// loaded in one transaction.

#include "data/database.h"
#include "data/firebird.h"
#include "data/schema.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>

namespace valdoria::bench {

// Pads the number to 11 digits after the prefix, so n = 42 gives 7800000000042; every n below
// 10^11 yields 13 characters.
inline QString codigoBarras(int n) { return QStringLiteral("78%1").arg(n, 11, 10, QLatin1Char('0')); }

struct BancoDeProdutos {
    QTemporaryDir pasta;
    // Declared after pasta so that the folder exists before its path is taken.
    QString banco = pasta.filePath(QStringLiteral("DATPDV.FDB"));

    BancoDeProdutos(int produtos, const std::function<QString(int)>& nome)
    {
        data::FirebirdRoot::prepare(pasta.filePath(QStringLiteral("firebird")));
        data::FirebirdRoot::use(pasta.filePath(QStringLiteral("firebird")));
        if (const QString e = data::SchemaInstaller(data::DatabaseKind::Local).create(banco, QStringLiteral("SYSDBA"), {}, true);
            !e.isEmpty())
            qFatal("%s", qPrintable(e));
        data::Database db(QStringLiteral("carga"));
        db.open({banco});
        data::Transaction t(db);
        QSqlQuery q(db.handle());
        q.prepare(QStringLiteral("insert into ESTOQUE (CODIGO, NOME, COD_BARRA, UNIDADE, CST, ALIQUOTA, ESTOQUE, "
                                 "PRECO_VENDA, SITUACAO, NCM) values (?, ?, ?, 'UN', '000', 17, 1000, ?, 'A', '22021000')"));
        for (int i = 0; i < produtos; ++i) {
            q.addBindValue(500000 + i);
            q.addBindValue(nome(i));
            q.addBindValue(codigoBarras(i));
            // Prices repeat every 5000 products, from 1.00 to 50.99: i = 5123 gives 1.0 + 123 /
            // 100.0 = 2.23.
            q.addBindValue(1.0 + (i % 5000) / 100.0);
            if (!q.exec())
                qFatal("carga: %s", qPrintable(q.lastQuery()));
        }
        t.commit();
    }
};

} // namespace valdoria::bench
