#pragma once

#include "auth/tentativassenha.h"
#include "backoffice/origemvenda.h"
#include "counter/cupomgrid.h"
#include "counter/itemimportado.h"
#include "counter/linhamensagem.h"
#include "platform/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <functional>
#include <optional>

namespace valdoria {
class Prompts;
namespace data { struct Contexto; class TfrmModulo; }
namespace fiscal { class Ecf; struct EstadoVendaEcf; class NumeracaoFiscal; }
}

namespace valdoria::counter {

// The consumer identification window of the coupon opening, shown when the configuration asks
// for the consumer at the start. It empties the record and fills it when the operator confirms a
// consumer; leaving the window leaves it empty.
class JanelaIdentificacaoConsumidor {
public:
    virtual ~JanelaIdentificacaoConsumidor() = default;
    virtual void identificarConsumidor(IdentificacaoConsumidor& consumidor) = 0;
};

// Where nobody stands at the counter to be asked (tools and benchmarks that sell on their own):
// the consumer stays unnamed.
class SemIdentificacaoConsumidor final : public JanelaIdentificacaoConsumidor {
public:
    void identificarConsumidor(IdentificacaoConsumidor& consumidor) override { consumidor = {}; }
};

// What the sale works with, owned by the main window.
struct ServicosVenda {
    data::Contexto& ctx;
    data::TfrmModulo& modulo;
    Prompts& prompts;
    fiscal::Ecf& ecf;
    fiscal::EstadoVendaEcf& estadoEcf;   // the fiscal layer reads the sale state from here
    const fiscal::NumeracaoFiscal& numeracao;
    auth::TentativasSenha& tentativasSupervisor;   // the supervisor password's guard of the run
    JanelaIdentificacaoConsumidor& identificacao;
    int BalancaTamanhoCodigo = 4;        // [Balanca] TamanhoCodigoProduto
    int BalancaModelo = 0;               // 0: no scale
};

// Screens and services of other parts of the program the sale calls. Each may stay empty: the
// sale then goes on as if the window had been closed without a choice.
struct GanchosVenda {
    // Supervisor window: true when a supervisor authorised.
    std::function<bool()> supervisorAutorizou;
    // Operator message window; an empty text hides it.
    std::function<void(const QString&)> janelaMensagem;
    // Cancels the open coupon (coupon cancellation).
    std::function<void()> cancelarCupom;
    // Product search for a text that matched several products: -1 cancelled, 0 none, else code.
    std::function<int(const QString& pesquisa)> pesquisarProduto;
    // Price-table choice for a product: the table code, empty for the standard price.
    std::function<QString(int codigoProduto)> escolherTabela;
    // Grid window: index of the chosen row of the product's grid, nullopt when closed without one.
    std::function<std::optional<int>(int codigoProduto)> escolherGrade;
    // The scale key: asks the scale for a weight (it arrives in EstadoVenda::BalancaPeso).
    std::function<void()> acionarBalanca;
    // Server reconnection of the catalogue-load timer; errors are the caller's to ignore.
    std::function<void()> reconectarServidor;
    // Cash check when the screen is shown: false when the cash day stays closed.
    std::function<bool()> verificarCaixa;
    // A table's sale was finalised: the tables screen comes back.
    std::function<void()> mesaVendida;
    std::function<QDateTime()> agora = [] { return QDateTime::currentDateTime(); };
};

// The state of the sale being rung up.
struct EstadoVenda {
    bool CupomAberto = false;
    bool ModoFiscal = false;
    QString NumeroCupom;
    QString NumeroDocumento;
    QDate DataCupom;
    QTime HoraCupom;
    Decimal TotalCupom;
    Decimal DescontoCupom;
    Decimal AcrescimoCupom;
    int QuantidadeItens = 0;
    int ProximoItem = 1;
    bool Totalizado = false, Pago1 = false, Pago2 = false, Pago3 = false, Finalizado = false;
    // Sale-origin marks of the importers.
    bool VendaPreVenda = false, VendaOrdemServico = false, VendaMesa = false, PurgaAbastecimento = false;
    QString CodigoClienteOrigem;   // customer of the pre-sale or service order being sold
    // The back-office document being sold (claimed on the server), kept with the open coupon.
    std::optional<backoffice::OrigemVenda> Origem;
    int CodigoAbastecimentoVenda = 0;
    Decimal TributoNacional, TributoEstadual, TributoMunicipal;
    Decimal BalancaPeso;           // weight waiting from the scale, kg
    IdentificacaoConsumidor Consumidor;

    void limparOrigem()
    {
        VendaPreVenda = VendaOrdemServico = VendaMesa = PurgaAbastecimento = false;
        Origem.reset();
        // Its customer goes with it: the next sale is nobody's until it says otherwise.
        CodigoClienteOrigem.clear();
    }
};

// The CUPOM_TEMP row of a coupon left open.
struct CupomPendente {
    QString numero;
    QDate data;
    QTime hora;
    bool totalizado = false, pago1 = false, pago2 = false, pago3 = false, finalizado = false;
};

// The open coupon: opening, the CUPOM_TEMP / CUPOM_ITEM_TEMP rows that keep it through a crash,
// its rebuilding at the next start, item registration and the running totals.
class SessaoVenda {
public:
    SessaoVenda(ServicosVenda servicos, GanchosVenda ganchos);

    EstadoVenda& estado() { return estado_; }
    const EstadoVenda& estado() const { return estado_; }
    CupomGrid& grid() { return grid_; }
    const QStringList& grid_topo() const { return topo_; }
    LinhaMensagem& display() { return display_; }
    GanchosVenda& ganchos() { return ganchos_; }
    ServicosVenda& servicos() { return s_; }

    // Opens a coupon; true on success.
    bool Abre_Venda();
    // Opens a coupon when none is open; on failure the origin marks are cleared and the operator
    // is told. False when no coupon is open afterwards.
    bool garantirCupomAberto();
    // Empties the screen state for the next sale.
    void Limpa_controles();
    // Registers the pending item; false when it was refused.
    bool Registra_Item(ItemImportado& item);

    std::optional<CupomPendente> cupomPendente();
    // Rebuilds a coupon left open and asks whether to go on with it. True when one was found.
    bool recuperarCupomAberto();
    // Rebuilds the coupon from CUPOM_TEMP / CUPOM_ITEM_TEMP without asking anything.
    void reconstruir(const CupomPendente& pendente);
    // The back-office document the open coupon `numero` was selling, read back after a crash.
    void restaurarOrigem(const QString& numero);

    // The open coupon's CUPOM_TEMP number, date and time as one text: what ties an NFC-e issued
    // for the open coupon to it (NFCE.CD_VENDA). Falls back on the screen state without a row.
    QString chaveCupomAberto();
    // The number the open coupon's CUPOM_ITEM_TEMP rows carry (CUPOM_TEMP.NUMERO).
    QString numeroCupomAberto();

    // False (with the operator told) while a coupon is open.
    bool podeFechar();
    // "Carga:" label text from CONFIG.
    QString textoCarga();

    // Text of the item counter and total labels.
    QString textoItens() const;
    QString textoTotal() const;

    // Tax totalizer of an item by its CST and rate (percent).
    QString codigoTotalizador(const QString& cst, Decimal aliquota) const;

private:
    void cabecalho(const QDate& data, const QTime& hora, bool recuperado);
    void adicionarLinhasItem(const ItemImportado& item, int numero, bool promocaoSemDesconto);
    bool conferirNcm(const ItemImportado& item);
    void sincronizarEcf();

    ServicosVenda s_;
    GanchosVenda ganchos_;
    EstadoVenda estado_;
    CupomGrid grid_;
    QStringList topo_;
    LinhaMensagem display_;
};

} // namespace valdoria::counter
