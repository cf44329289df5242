#pragma once

#include "payments/cobrancatef.h"
#include "platform/decimal.h"
#include "platform/resultado.h"

#include <QDate>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace valdoria::payments {

class CobrancasPOS;

// The filters of the receipts screen.
struct FiltroComprovantes {
    QDate de, ate;
    bool pix = true;                 // "PIX"; false: "CARTÃO"
    QString tipo = QStringLiteral("TODOS");     // DEBITO, CREDITO, VALE
    QString status = QStringLiteral("TODOS");   // APROVADA, ESTORNADA, PENDENTES, CANCELADO, RECEBIMENTO
    QString rede, cupom, ref;
};

// A list as the grid shows it, with the footer's text.
struct TabelaComprovantes {
    QStringList colunas;
    std::vector<QVariantList> linhas;
    QString rodape;

    int coluna(const QString& nome) const { return int(colunas.indexOf(nome)); }
    QVariant valor(std::size_t linha, const QString& nome) const;
};

// The searches of the receipts screen. Every value typed in a filter travels as a bound
// parameter, the LIKE patterns included.
class ConsultaComprovantes {
public:
    explicit ConsultaComprovantes(data::Database& local) : db_(local) {}

    // PIX, or card with any status but "PENDENTES" (see CobrancasPOS for those).
    Resultado<TabelaComprovantes> buscar(const FiltroComprovantes& f);

private:
    data::Database& db_;
};

// "PENDENTES": the charges of this checkout still waiting in the cloud.
Resultado<TabelaComprovantes> cobrancasPosPendentes(CobrancasPOS& pos);

// The printed receipt of a PIX row, and the summary of a card row whose receipts are empty.
QStringList comprovantePix(const QVariantMap& linha);
QStringList resumoCartao(const QVariantMap& linha);

// A reversal of an approved TEF charge through the TEF program, journaled so that its answer is
// never lost nor applied to another charge: see ESTORNO_TEF_PENDENTE.
class EstornosTEF {
public:
    EstornosTEF(data::Database& local, ProgramaTEF programa, std::function<QDateTime()> agora);

    enum class Situacao {
        Aguardando,   // no answer yet
        Estornada,    // the row is now ESTORNADA with NSU_CANCELAMENTO
        Recusada,     // the TEF program answered Erro: the row is unchanged
        Outra,        // an answer for another NSU, or that could not be applied (see erro)
    };
    struct Resposta {
        Situacao situacao = Situacao::Aguardando;
        int idCobranca = 0;
        QString nsu;
        QString comprovanteCliente, comprovanteEstabelecimento;
        QString erro;
    };

    // Journals the reversal, clears an old answer and old receipt files, writes the request and
    // starts the TEF program. Refused while another reversal waits.
    Resultado<int> solicitar(const CobrancaTEF& c);
    // The answer, if one came for the journaled reversal: applied, then its file removed.
    Resposta verificar();
    std::optional<int> pendente();

private:
    data::Database& db_;
    ProgramaTEF programa_;
    std::function<QDateTime()> agora_;
};

} // namespace valdoria::payments
