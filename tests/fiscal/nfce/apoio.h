#pragma once

// Test support for the NFC-e documents: throw-away certificates, a sale of a demo company and the
// command-line tools that judge the results independently of our own code.

#include "support/qstring_gtest.h"
#include "fiscal/nfce/venda.h"
#include "fiscal/nfce/webservice.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>


namespace valdoria::fiscal::nfce::teste {

// The consumer security code of the test sales, registered with the authority's stand-in.
inline constexpr char CscIdTeste[] = "000001";
inline constexpr char CscTeste[] = "DEMO0CSC0HOMOLOGACAO0000000000000000";

// A demo CA and two A1 files of CNPJ 12345678000195 made for this run: one with today's
// PKCS#12 protection and one with the legacy RC2-40 protection many real A1 files still have.
struct Certificados {
    QString pasta;
    QString caPem;
    QString pfx;
    QString pfxLegado;
    QString senha;
};
// Made once per test program, in a temporary folder removed at exit; empty pasta on failure.
const Certificados& certificados();

// A sale of the demo company in Porto Alegre (regime normal, homologation, QR code version 2)
// with no items and no payments.
Venda vendaBase();
ItemVenda item(const QString& codigo, const QString& cst, const char* quantidade, const char* total,
               const char* aliquota = "17.00");

// The web-service client's settings for a local stand-in on this port (RS, homologation, the
// run's demo CA, no waiting between the batch answer and its query).
ConfiguracaoWebService configuracaoLocal(int porta, int timeoutMs = 4000);

struct Execucao {
    int codigo = -1;
    QString saida;     // standard output
    QString erros;     // standard error
};
Execucao executar(const QString& programa, const QStringList& argumentos);

} // namespace valdoria::fiscal::nfce::teste
