#pragma once

#include "configuracao.h"

namespace valdoria {
class IniFile;
class Prompts;
}

namespace valdoria::data {

class Database;

// Loads the process-wide records from the local database at start. Errors opening a table are
// reported by abrirTabela; the record then keeps whatever was read.
class CarregarConfiguracao {
public:
    CarregarConfiguracao(Database& local, Prompts& prompts) : db_(local), prompts_(prompts) {}

    TEmpresa empresa();                     // the EMITENTE row named by CONFIG_PDV.COD_EMITENTE
    TConfigPDV configPDV();                 // first CONFIG_PDV row; the POS token starts empty
    FormasPagamento formasPagamento();      // every FORMAS_PAGAMENTO row by TIPO
    TConfigNumarixConta configNumarixConta();
    // [Geral] QuantidadeMaximaItem and TotalMaximoItem; a missing, unreadable or non-positive
    // value keeps its default.
    static LimitesItem limitesItem(const IniFile& ini);

private:
    Database& db_;
    Prompts& prompts_;
};

} // namespace valdoria::data
