#pragma once

// "Confirmar" on the closing panel: turns the open coupon into a recorded sale.
//
// Every step that talks to the fiscal layer leaves a progress mark in CUPOM_TEMP, so a coupon
// interrupted by a failure or a crash resumes where it stopped. The sale's final rows (CUPOM,
// CUPOM_ITEM, CUPOM_FORMA, CUPOM_CREDIARIO, CUPOM_CONSUMIDOR) are written and the open coupon's
// temporary rows deleted in one local transaction: after any crash the sale is either wholly
// recorded or still open and resumable. An NFC-e, once stored for the open coupon (its NFCE row
// carries the coupon's opening key in CD_VENDA), is reused by a resumed "Confirmar" and never
// issued a second time.

#include "attendance/vendedores.h"
#include "backoffice/pendencias.h"
#include "counter/fechamento/painelfechamento.h"
#include "counter/finalizacao/recibo.h"
#include "counter/sessaovenda.h"
#include "crediario/parcelas.h"
#include "customers/consumidor.h"
#include "fiscal/codigos.h"
#include "fiscal/nfce/emitenfce.h"

#include <array>
#include <functional>
#include <optional>

namespace valdoria::data {
class Procedimentos;
}
namespace valdoria::fiscal {
class ImpressoraRecibo;
class MemoCupom;
}

namespace valdoria::counter {

enum class ModoFinalizacao { EnviarNFCe, ImprimirRecibo, NovaVenda };

// The closing panel's values at "Confirmar".
struct FechamentoVenda {
    struct Linha {
        QString forma;         // empty for a hidden row
        int indice = 0;        // position of the form in the list
        Decimal valor;
    };
    fechamento::TipoDescAcre tipo = fechamento::TipoDescAcre::DescontoPercentual;
    Decimal valorDescAcre, totalPagar, totalizador, troco, desconto, acrescimo;
    std::array<Linha, 3> linhas;
    fechamento::ValoresFechamento valores;
    QStringList linhasTotais;  // LinhasTotais of the panel
    QString observacao;        // "Obs. Temporária"
};

// The DANFE choice made after an NFC-e.
struct EscolhaDanfe {
    QString impressao;         // "DETALHADO", "RESUMIDO", "EMAIL" or empty (not printed)
    QString email;
};

// The dialogs the finalisation runs. An empty one counts as accepted with nothing chosen
// (no seller, no consumer data, "Imprimir Recibo", DANFE not printed).
struct DialogosFinalizacao {
    // False when the operator abandoned the finalisation.
    std::function<bool(attendance::VendedorVenda&)> informarVendedor;
    std::function<bool(customers::ConsumidorVenda&, Decimal troco)> informarConsumidor;
    // With a crediário amount, in place of the consumer: the instalment dialog for that amount,
    // opened on the sale's customer when it has one; nothing when the operator gave up.
    std::function<std::optional<crediario::VendaCrediario>(Decimal valor, const QString& codigoCliente)>
        informarCrediario;
    std::function<std::optional<ModoFinalizacao>(bool certificadoConfigurado)> escolherFinalizacao;
    std::function<EscolhaDanfe(const QString& email, bool contingencia)> escolherDanfe;
    // With IMPRIMIR_AUTO_ENVIO the detailed DANFE is chosen for the operator, who is only asked
    // whether it also goes by e-mail to the consumer's address. Empty: detailed, no e-mail.
    std::function<EscolhaDanfe(const QString& email, bool contingencia)> danfeAutomatico;
};

struct ServicosFinalizacao {
    SessaoVenda& sessao;
    fiscal::MemoCupom& memo;
    fiscal::ImpressoraRecibo& impressora;
    // Emite_NFCe: the document issued (and stored as far as the database allowed), nothing when
    // none was issued. Unset: fiscal issue unavailable.
    std::function<std::optional<fiscal::nfce::NFCeEmitida>(fiscal::nfce::PedidoNFCe&)> emitirNFCe;
    fiscal::nfce::ParametrosNFCe parametrosNFCe;
    bool certificadoConfigurado = false;
    // OnlineNFCe of the contingency supervision: card and PIX charges are reported one by one in
    // the NFC-e only while it answers true. Unset: offline.
    std::function<bool()> onlineNFCe;
    // EnviarEmailNFCe of the main window, with the recorded coupon's code (CUPOM.CODIGO, which
    // the NFC-e row carries in CODIGO_CUPOM). Unset: no e-mail here.
    std::function<void(const QString& email, const QString& codigoCupom)> enviarEmailNFCe;
    // Told after each step that leaves something behind: "TOTALIZADO", "PAGO1" to "PAGO3",
    // "FINALIZADO", "NFCE", "CUPOM" and "ITENS" (inside the recording), "GRAVADO", "IMPRESSO".
    std::function<void(const QString& passo)> passo;
};

enum class ResultadoFinalizacao { Concluida, Interrompida, Falhou };

class FinalizacaoVenda {
public:
    FinalizacaoVenda(ServicosFinalizacao servicos, DialogosFinalizacao dialogos);

    // Runs "Confirmar" from the dialogs on. Concluida when the sale was recorded (the checkout is
    // then free); Interrompida when a dialog was abandoned; Falhou when a step failed and the
    // coupon stays open for another "Confirmar".
    ResultadoFinalizacao confirmar(const FechamentoVenda& fechamento);

    // The sale just finished, for the screens that show or reprint it.
    const QString& ultimoCodigoCupom() const { return ultimoCodigo_; }
    const std::vector<LinhaRecibo>& ultimoRecibo() const { return ultimoRecibo_; }
    const attendance::VendedorVenda& vendedor() const { return vendedor_; }
    const customers::ConsumidorVenda& consumidor() const { return consumidor_; }

    // The coupon's opening key kept in NFCE.CD_VENDA: number, date and time of CUPOM_TEMP.
    QString chaveVenda() const;
    bool conferirItens();

private:
    bool dialogos(const FechamentoVenda& f);
    void manterDocumentoEmitido();
    bool totalizar(const FechamentoVenda& f);
    bool pagar(const FechamentoVenda& f);
    bool fecharCupom();
    std::optional<NFCeRecibo> nfceDaVenda();
    bool vendaComoEmitida(const FechamentoVenda& f);
    bool numerar(const FechamentoVenda& f);
    bool gravar(const FechamentoVenda& f);
    void imprimir(const FechamentoVenda& f);
    // The open coupon's card charges: linked to the sale in CUPOM_TEF (inside the recording) and
    // reported one by one in the NFC-e.
    bool vincularCobrancas(const QString& numero, int serie, QString& erro);
    std::vector<fiscal::nfce::TransacaoCartao> transacoesCartao();
    std::vector<fiscal::nfce::TransacaoPix> transacoesPix();
    // The instalments of the sale, inside the recording; empty on success.
    QString gravarCrediario(data::Procedimentos& sp, const FechamentoVenda& f, const QDateTime& agora);
    void imprimirCarne();
    // The source document's close, queued inside the recording; empty on success.
    QString registrarOrigem(data::Database& db);
    QString registrarFechamentoServidor(data::Database& db);
    // After the commit: the queued close carried to the server.
    void concluirOrigem();
    void guardarItensContingencia(const std::vector<ItemRecibo>& itens);
    void liberar();
    fiscal::nfce::PedidoNFCe pedido(const FechamentoVenda& f, const QString& codigoCupom);
    bool repetirEnquanto(const std::function<QString()>& passo, const QString& prefixo);
    void marcar(const QString& marca);
    void avisar(const QString& passo) const { if (s_.passo) s_.passo(passo); }
    void linhaGrid(const QString& texto);
    fiscal::OrigemCodigo origem() const;
    DadosRecibo dadosRecibo(const FechamentoVenda& f) const;

    ServicosFinalizacao s_;
    DialogosFinalizacao d_;
    attendance::VendedorVenda vendedor_;
    customers::ConsumidorVenda consumidor_;
    bool imprimirRecibo_ = false;
    EscolhaDanfe danfe_;
    std::optional<NFCeRecibo> nfce_;
    std::optional<crediario::VendaCrediario> crediario_;
    QString numeroDocumento_;  // the number drawn: the NFC-e's or the non-fiscal one
    QString numeroCupom_;      // CUPOM.NUMERO
    QString codigoCupom_;      // CUPOM.CODIGO
    QString numeroAberto_;     // CUPOM_ITEM_TEMP.COD_CUPOM of the open coupon
    QString ultimoCodigo_;
    std::vector<LinhaRecibo> ultimoRecibo_;

    void preencherConsumidorDoCrediario();
    QStringList segundaViaDoCupom() const;
};

} // namespace valdoria::counter
