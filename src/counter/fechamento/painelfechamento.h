#pragma once

#include "data/configuracao.h"
#include "platform/decimal.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace valdoria {
class Prompts;
}

namespace valdoria::fechamento {

// Kinds of the discount/surcharge list, in list order.
enum class TipoDescAcre { DescontoPercentual = 0, DescontoValor = 1, AcrescimoPercentual = 2, AcrescimoValor = 3 };

// The panel's fields that take the focus, in tab order.
enum class Campo { Nenhum, DescAcre, Forma1, Valor1, Forma2, Valor2, Forma3, Valor3, Observacao, Confirmar, Cancelar };

inline const QString TextoGerarPix = QStringLiteral("Gerar PIX");
inline const QString TextoGerarTef = QStringLiteral("Gerar TEF");
inline const QString TextoPixRecebido = QStringLiteral("PIX RECEBIDO");
inline const QString TextoTefRecebido = QStringLiteral("TEF RECEBIDO");

// State of one row's "Gerar PIX", "Gerar TEF" and "Consultar" buttons. The payment flows disable
// the button and change its caption once the payment is received.
struct BotaoPagamento {
    bool visivel = false;
    bool habilitado = true;
    QString texto;
};

struct LinhaPagamento {
    bool visivel = false;
    int forma = -1;   // position in the form list; -1 without selection
    Decimal valor;
    bool habilitada = true;
    BotaoPagamento pix{false, true, TextoGerarPix};
    BotaoPagamento tef{false, true, TextoGerarTef};
    BotaoPagamento consultar{false, true, QStringLiteral("Consultar")};
};

// The fixed surcharge of CONFIG_PDV (ACRESCIMO_FIXO, ACRESCIMO_FIXO_VALOR, ACRESCIMO_FIXO_TIPO).
struct AcrescimoFixo {
    bool ativo = false;
    Decimal valor;
    int tipo = 0;   // 0 percent, anything else an amount
};

// Discount and surcharge agreed on an imported pre-sale.
struct ValoresPreVenda {
    Decimal desconto;
    Decimal acrescimo;
};

// Which electronic channels the panel offers. While the NFC-e service is offline the configured
// channels are switched off and remembered, and come back at the first opening made online.
class MeiosEletronicos {
public:
    void aplicar(bool onlineNFCe, data::TConfigPDV& config, data::TConfigNumarixConta& numarix);

private:
    bool copiaTef_ = false;
    bool copiaPos_ = false;
    bool copiaPix_ = false;
};

// What the finalisation needs from the panel, set by ValidarFechamento.
struct ValoresFechamento {
    QString FormaPagamento1, FormaPagamento2, FormaPagamento3;
    Decimal ValorCartao;
    int QuantidadeCartoes = 0;
    Decimal ValorCheque;
    Decimal ValorCrediario;
    QString FormaCrediario;
    Decimal ValorConvenio;
    Decimal ValorPix;
};

// The message line of the sales screen and the hooks into the payment flows. Every member may be
// left empty.
struct SaidaPainel {
    std::function<void(const QString& texto, const QColor& cor, int icone)> mensagem;
    // A short refusal shown for `ms` milliseconds before the previous message returns.
    std::function<void(const QString& texto, const QColor& cor, int icone, int ms)> breve;
    std::function<bool()> autorizarSupervisor;       // supervisor window for a discount
    std::function<void(int linha)> gerarPix;          // row 1..3
    std::function<void(int linha)> gerarTef;
    std::function<void()> limparTransacoes;           // card and PIX lists of the sale
    std::function<bool()> aguardandoTef;              // the TEF poll of a charge is running
    // Stops the poll and marks the pending charge cancelled; an error text or empty.
    std::function<QString()> cancelarTefPendente;
};

// The closing panel of the sales screen without its widgets: discount or surcharge on the
// subtotal, up to three payment rows, the totalizer and the change, and the checks made before a
// sale is finalised. A widget shows its state and forwards keys, focus changes and typed values.
//
// Money follows the checkout's rounding rules: discount and surcharge amounts round half up, the
// amount due is cut to cents, and comparisons between amounts are made at cents rounded half even.
class PainelFechamento {
public:
    struct Configuracao {
        QStringList formas;                // FORMA names of FORMAS_PAGAMENTO, in list order
        data::FormasPagamento listas;
        int descontoPadrao = 0;            // CONFIG_PDV.DESCONTO_PADRAO
        bool pedirSenhaDesconto = false;   // CONFIG_PDV.PEDIR_SENHA_DESCONTO
        bool tefPaygo = false;
        bool posPagbank = false;
        bool pixGateway = false;
    };

    PainelFechamento(Configuracao config, Prompts& prompts, SaidaPainel saida = {});

    // F3. False (with the refusal on the message line) when there is no open coupon or it is zero.
    bool abrir(bool cupomAberto, Decimal totalCupom, AcrescimoFixo fixo = {},
               std::optional<ValoresPreVenda> preVenda = {});
    bool visivel() const { return visivel_; }

    // Keys and focus, forwarded by the widget. Each returns the field that has the focus afterwards.
    Campo enter();
    Campo tab();
    Campo f11();
    void ctrlD();
    // Focus moved to `campo` by other means (a click).
    Campo focar(Campo campo);
    // Esc ("Cancelar") and the "ESC Cancelar" button: true when the panel was left.
    bool esc(bool cupomTotalizado = false);
    bool cancelarPeloBotao(bool cupomTotalizado = false);

    // Values typed or chosen by the operator; no rule runs until the field is left.
    void definirTipo(TipoDescAcre tipo);
    void definirValorDescAcre(Decimal valor) { valorDescAcre_ = valor; }
    void definirValor(int linha, Decimal valor) { linhas_[linha - 1].valor = valor; }
    void escolherForma(int linha, int posicao);
    // The payment flows mark a row's button received (disabled, caption changed) or pending again.
    LinhaPagamento& linha(int n) { return linhas_[n - 1]; }
    const LinhaPagamento& linha(int n) const { return linhas_[n - 1]; }

    // A row whose electronic charge is pending or received, brought back with the open coupon:
    // shown locked with its form and amount, and counted in the totalizer.
    void restaurarLinha(int n, int forma, Decimal valor);

    bool ValidarFechamento();
    void SomarCartoes();
    // The totals lines of the coupon grid; empty without discount or surcharge.
    QStringList LinhasTotais() const;

    Campo foco() const { return foco_; }
    TipoDescAcre tipo() const { return tipo_; }
    QString formatoDescAcre() const { return formato_; }
    bool ctrlDHabilitado() const { return ctrlD_; }
    Decimal valorDescAcre() const { return valorDescAcre_; }
    Decimal totalCupom() const { return totalCupom_; }
    Decimal totalPagar() const { return totalPagar_; }
    Decimal totalizador() const { return totalizador_; }
    Decimal troco() const { return troco_; }
    bool trocoEmVermelho() const { return troco_ > Decimal(); }
    Decimal DescontoCupom() const { return desconto_; }
    Decimal AcrescimoCupom() const { return acrescimo_; }
    bool confirmarHabilitado() const { return confirmarHabilitado_; }
    const ValoresFechamento& valores() const { return valores_; }
    QString nomeForma(int linha) const;

    // The card-form test: without accents and in upper case the name holds CREDIT, DEB or VALE.
    static bool formaCartao(const QString& nome);
    static QString textoTipo(TipoDescAcre tipo);

private:
    bool sair(Campo campo);   // false when the field keeps the focus
    void entrar(Campo campo);
    Campo mover(Campo destino);
    Campo proximo(Campo campo) const;
    Campo anterior(Campo campo) const;
    bool tabStop(Campo campo) const;
    void mudarTipo();
    void mudarForma(int linha);
    void ocultarLinha(int linha, bool limparSelecao);
    void mostrarLinha(int linha, int formaAnterior);
    bool sairDescAcre();
    void somarLinhas();
    bool sairForma(int linha);
    void sairValor1();
    void sairValor2();
    void sairValor3();
    void recusarFechamento(const QString& texto);
    bool recebido(const BotaoPagamento& b, const QString& textoRecebido, bool exigirTexto) const;
    bool sairDoPainel(bool exigirTexto);
    void fechar(bool cupomTotalizado);
    void mensagem(const QString& texto, const QColor& cor, int icone) const;
    void breve(const QString& texto, const QColor& cor, int icone, int ms) const;

    Configuracao config_;

public:
    // The electronic channels offered from the next opening on (they follow the NFC-e service's
    // connection state, see MeiosEletronicos).
    void definirMeiosEletronicos(bool tefPaygo, bool posPagbank, bool pixGateway)
    {
        config_.tefPaygo = tefPaygo;
        config_.posPagbank = posPagbank;
        config_.pixGateway = pixGateway;
    }

private:
    Prompts& prompts_;
    SaidaPainel saida_;

    bool visivel_ = false;
    Campo foco_ = Campo::Nenhum;
    TipoDescAcre tipo_ = TipoDescAcre::DescontoPercentual;
    QString formato_;
    bool ctrlD_ = false;
    Decimal valorDescAcre_;
    Decimal totalCupom_;
    Decimal totalPagar_;
    Decimal totalizador_;
    Decimal troco_;
    Decimal desconto_;
    Decimal acrescimo_;
    bool confirmarHabilitado_ = true;
    std::array<LinhaPagamento, 3> linhas_;
    std::optional<Campo> redirecionamento_;
    ValoresFechamento valores_;
};

// The cash-drawer key: the drawer opens through the receipt printer, after the supervisor when the
// terminal asks for it. Printing errors are swallowed by the caller's printer routine.
bool AbrirGaveta(bool pedirSenha, const std::function<bool()>& autorizarSupervisor,
                 const std::function<void()>& imprimirMemoGaveta);

} // namespace valdoria::fechamento
