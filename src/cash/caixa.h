#pragma once

#include "cash/livrocaixa.h"

#include "platform/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace valdoria {
class Prompts;
namespace data { class Database; struct Contexto; }
namespace fiscal { class Ecf; class ImpressoraRecibo; class MemoCupom; class NumeracaoFiscal; }
}

namespace valdoria::cash {

// What the cash screens work with; all owned by the main window and the sales screen.
struct ServicosCaixa {
    data::Contexto& ctx;
    data::Database& local;
    data::Database& servidor;
    fiscal::Ecf& ecf;
    fiscal::ImpressoraRecibo& impressora;
    fiscal::MemoCupom& memo;
    const fiscal::NumeracaoFiscal& numeracao;
    Prompts& prompts;
    std::function<QDateTime()> agora = [] { return QDateTime::currentDateTime(); };
    // Tries the server connection again (the main window's reconnection).
    std::function<void()> reconectarServidor;
};

// ---- The terminal's cash day (local CONFIG row 0) ------------------------------------------

inline const QString CaixaAberto = QStringLiteral("ABERTO");
inline const QString CaixaFechado = QStringLiteral("FECHADO");

struct SituacaoCaixa {
    QString situacao;       // "ABERTO", "FECHADO" or empty when never opened
    QDate dataMovimento;
    bool aberto() const { return situacao == CaixaAberto; }
    // An open day dated before (or after) today must be closed before further sales.
    bool exigeFechamento(const QDate& hoje) const { return aberto() && dataMovimento != hoje; }
};

std::optional<SituacaoCaixa> lerSituacaoCaixa(data::Database& local, Prompts& prompts);
bool abrirCaixaLocal(data::Database& local, const QDate& data, const QString& cooInicial, Prompts& prompts);
bool fecharCaixaLocal(data::Database& local, const QDate& data, Prompts& prompts);

// Asks `pergunta` + the answer + "\rDeseja tentar outra vez?" while `operacao` does not answer
// "OK" and the operator says Yes. True when it finally answered "OK".
bool repetirAteOk(Prompts& prompts, const std::function<QString()>& operacao, const QString& pergunta,
                  const QString& titulo = QStringLiteral("Erro"));

// ---- Non-fiscal records ----------------------------------------------------------------------

enum class TipoNaoFiscal { RelatorioAbertura, RelatorioFechamento, Sangria, Suprimento };

// Writes the NAO_FISCAL row of a management report or of a withdrawal or supply.
bool registrarNaoFiscal(ServicosCaixa& s, TipoNaoFiscal tipo, Decimal valor);

// A management report with `titulo` and `linhas` (each longer line broken to the report width),
// with the open, print and close retried while the operator asks; its NAO_FISCAL row after the
// close. True when the report was closed.
bool imprimirRelatorioGerencial(ServicosCaixa& s, const QString& titulo, const QStringList& linhas);

// ---- Withdrawal and supply --------------------------------------------------------------------

enum class Movimento { Sangria, Suprimento };

enum class ResultadoMovimento {
    ValorInvalido,    // amount not positive: nothing written
    SemForma,         // supply without a payment form: nothing written
    CaixaFechado,     // the back office keeps the register closed: nothing written
    SemServidor,      // the server could not be reached and the operator gave up: nothing written
    Desistiu,         // the printer refused and the operator gave up: nothing written
    Registrado,       // printed and recorded (the server row may still be queued: message shown)
    NaoRegistrado,    // printed, but the local record failed: message shown
};

class MovimentoCaixa {
public:
    explicit MovimentoCaixa(ServicosCaixa& s) : s_(s) {}
    // `texto` is the description of a withdrawal or the payment form of a supply.
    ResultadoMovimento confirmar(Movimento tipo, Decimal valor, const QString& texto);

private:
    LancamentoCaixa lancamento(Movimento tipo, Decimal valor, const QString& texto, const QDate& data) const;
    void enviarLivroCaixa();
    ServicosCaixa& s_;
};

// ---- Closing summary --------------------------------------------------------------------------

struct LinhaResumo {
    QString id;
    QString descricao;
    Decimal valor;
};

struct ResumoCaixa {
    Decimal totalVendido, cancelamento, desconto, acrescimo;
    std::vector<LinhaResumo> formas, aliquotas, outros;
    std::vector<LinhaResumo> resumo() const;
};

// The day's figures from CUPOM, CUPOM_ITEM, CUPOM_FORMA and NAO_FISCAL.
std::optional<ResumoCaixa> calcularResumo(data::Database& local, const QDate& data, Prompts& prompts);
// "FF", "II", "NN" or the rate as digits ("1700").
QString codigoTributacaoResumo(const QString& cst, Decimal aliquota);
// One printed row: description dotted to 28, a space, the value right-aligned in 9 (cut at 9).
QString linhaValorResumo(const QString& descricao, Decimal valor);
// The printed summary, 39 columns.
QStringList textoResumo(const ResumoCaixa& r, const ServicosCaixa& s, const QDate& movimento);

// ---- Period report ----------------------------------------------------------------------------

enum class TipoRelatorio { Completo = 0, Resumo = 1, PorConvenio = 2 };

struct ParametrosRelatorio {
    QDate inicio, fim;
    TipoRelatorio tipo = TipoRelatorio::Completo;
    bool somenteOperadorAtual = true;
};

struct TotaisRelatorio {
    Decimal vendido, cancelado, suprimentos, sangrias;
    Decimal saldo() const { return vendido - cancelado + suprimentos - sangrias; }
    std::vector<std::pair<QString, Decimal>> formas;
};

std::optional<TotaisRelatorio> totaisRelatorio(ServicosCaixa& s, const ParametrosRelatorio& p);
// The report's 39-column lines. The agreement names come from the server when it is reachable.
std::optional<QStringList> textoRelatorio(ServicosCaixa& s, const ParametrosRelatorio& p);

// Prints lines on the receipt printer through the receipt buffer; false (message shown) on error.
bool imprimirLinhas(ServicosCaixa& s, const QStringList& linhas);

// ---- Work that must not cross a day's boundary -------------------------------------------------

struct PreVendaPendente {
    QString codigo;
    QDate data;
    QString cliente, vendedor, codCliente, codVendedor;
    Decimal total, desconto, acrescimo;
};

struct AbastecimentoPendente {
    int codigo = 0;
    QDate data;
    QString hora, bomba, bico, produto, tanque;
    Decimal qtde, unitario, total, ei, ef;
};

// An item handed to the sales screen to be registered.
struct ItemPendente {
    QString produto, unidade, cst, codBarra;
    Decimal aliquota;
    int codProduto = 0;
    Decimal qtde, unitario, total, desconto, acrescimo;
    int codigoAbastecimento = 0;   // the fuelling this item sells, 0 for none
};

// Pre-sales still open on the server dated up to `limite` (opening: movement date - 2 days,
// closing: - 1 day).
std::optional<std::vector<PreVendaPendente>> preVendasPendentes(data::Database& servidor, const QDate& limite,
                                                                Prompts& prompts);
std::optional<std::vector<AbastecimentoPendente>> abastecimentosPendentes(data::Database& local, Prompts& prompts);

// What the purges ask of the sales screen: open a coupon in the given mode, register an item,
// cancel the open coupon.
struct VendaPurga {
    std::function<bool(bool abastecimento)> abreVenda;
    std::function<void(const ItemPendente&)> registraItem;
    std::function<void(const QString& referencia)> cancelaCupom;
    std::function<void(const QString&)> aguarde = [](const QString&) {};
    // For the pump-meter reconciliation coupon, which is stored here rather than finished by the
    // sales screen: the open coupon's number, the fuelling reference handed to the screen, the tax
    // totalizer of an item, and the screen's clean-up after a coupon stored aside.
    std::function<QString()> numeroCupom;
    std::function<void(const QString&)> referencia;
    std::function<QString(const QString& cst, Decimal aliquota)> codigoTotalizador;
    std::function<void()> encerrar;
};

// Each pending pre-sale becomes a registered and cancelled coupon. False when a coupon could not
// be opened (the message says the process is repeated later); the rows left stay pending.
// Each is claimed for this checkout (`caixa`) first, skipped when another checkout is selling it,
// and marked cancelled on the server once its coupon was cancelled.
bool purgarPreVendas(const std::vector<PreVendaPendente>& preVendas, data::Database& servidor, VendaPurga& venda,
                     Prompts& prompts, bool fechamento, const QString& caixa);
// The unit amount that, times the quantity, gives back a line's discount or surcharge.
Decimal valorUnitarioDaLinha(Decimal valorLinha, Decimal quantidade);
bool purgarAbastecimentos(const std::vector<AbastecimentoPendente>& abastecimentos, data::Database& local,
                          VendaPurga& venda, Prompts& prompts, bool fechamento);

// The pump-meter reconciliation coupon: when the first nozzle meter of the day shows more fuel
// than was sold (EF - EI - volume > 0), the excess is sold at the product's price on a coupon paid
// in cash and added to the meter's volume. False when the coupon could not be opened or stored.
bool cupomEncerrante(ServicosCaixa& s, VendaPurga& venda, const QDate& data);

// The pump-meter report ("CONTROLE DE ENCERRANTES") of the day's nozzle meters on the management
// report, with its NAO_FISCAL row. True when there was nothing to print or the report was closed.
// The closing's version names the tank in front of each line.
bool relatorioEncerrantes(ServicosCaixa& s, const QDate& data, bool fechamento);
// A line longer than `largura` broken after its commas (a piece still too long is cut in pieces).
QStringList quebrarLinha(const QString& linha, int largura);
// One line of that report.
QString linhaEncerrante(const QString& tanque, const QString& bomba, const QString& bico, Decimal ei, Decimal ef,
                        Decimal volume, bool fechamento);

// "ABASTECIMENTOS PENDENTES" on the management report: one line per pending fuelling in code
// order, with its NAO_FISCAL row. True when the report was closed.
bool relatorioAbastecimentosPendentes(ServicosCaixa& s);
// One line of that report: "Bomba 1 Bico 2, EI=001000, EF=001150".
QString linhaAbastecimentoPendente(const QString& bomba, const QString& bico, Decimal ei, Decimal ef);

// "Bomba" + pump + "Bico" + nozzle + "EI" + EI + "EF" + EF, meters as digits of six.
QString referenciaAbastecimento(const AbastecimentoPendente& a);

} // namespace valdoria::cash
