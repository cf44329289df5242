#pragma once

#include "fuel/protocolo.h"
#include "platform/decimal.h"

#include <QDate>
#include <QString>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::fuel {

struct Bico {
    int codigo = 0;
    QString tanque, bomba, bico;
    int posicao = 0;
    int codProduto = 0;
    QString produto;
    Decimal precoSistema;
};

struct Abastecimento {
    int codigo = 0;
    QDate data;
    QString hora, bomba, bico, produto, tanque, numero;
    int codProduto = 0;
    Decimal qtde, unitario, total, ei, ef;
};

// A fuelling typed in by the operator where no controller reads the pumps.
struct AbastecimentoManual {
    QDate data;
    QString hora, bomba, bico;
    int codProduto = 0;
    Decimal qtde, unitario, total;
};

enum class Captura { Gravado, Duplicado, BicoDesconhecido, Falha };

struct ResultadoCaptura {
    Captura situacao = Captura::Falha;
    int codigo = 0;  // the stored fuelling (new or the one already there)
    QString erro;
};

// The fuelling tables of the checkout database: nozzles, their daily meter rows and the fuellings.
class Abastecimentos {
public:
    explicit Abastecimentos(data::Database& local) : db_(local) {}

    std::vector<Bico> bicos();
    std::vector<Abastecimento> pendentes();
    std::optional<Abastecimento> pendente(int codigo);

    // Stores a fuelling read from the controller, in one transaction with its meter posting. The
    // same nozzle with the same final totalizer is the same fuelling, whatever number or date the
    // controller gives it now (a renumbered or calibrated one); without a totalizer the nozzle,
    // date, number and volume decide.
    ResultadoCaptura capturar(const AbastecimentoLido& a);

    // One meter row per nozzle and day, opened with that nozzle's own last final reading.
    bool abrirDia(QDate dia, QString* erro = nullptr);

    bool marcarAfericao(int codigo, QString* erro = nullptr);

    // Manual fuellings: a new pending row, or the pending row `codigo` changed in place.
    std::optional<int> incluirManual(const AbastecimentoManual& m, QString* erro = nullptr);
    bool alterarManual(int codigo, const AbastecimentoManual& m, QString* erro = nullptr);
    // Only a pending fuelling that was typed in; what a controller handed over stays.
    bool excluirManual(int codigo, QString* erro = nullptr);

private:
    data::Database& db_;
};

} // namespace valdoria::fuel
