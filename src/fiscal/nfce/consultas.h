#pragma once

#include "fiscal/nfce/venda.h"

namespace valdoria::data {
class Database;
}

namespace valdoria::fiscal::nfce {

// Beneficio_Fiscal: the fiscal benefit code (cBenef) of a CST and CFOP from BENEFICIO_FISCAL;
// empty when either is empty or not a number, or no row matches.
QString beneficioFiscal(data::Database& local, const QString& cst, const QString& cfop);

// The CEST of an NCM prefix in tab_cest; empty when none.
QString cestDoNcm(data::Database& local, const QString& ncmPrefixo);

// The builder's look-ups answered by the local database (the NCM question is the caller's).
ConsultasNFCe consultasDoBanco(data::Database& local);

// Versao_Programa: the program file's modification date as ddMMyyyy.
QString versaoPrograma(const QString& arquivoPrograma);

} // namespace valdoria::fiscal::nfce
