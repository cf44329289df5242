#pragma once

#include "data/configuracao.h"
#include "platform/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace valdoria {
class Prompts;
namespace data { class Database; }
}

namespace valdoria::fiscal {

class ImpressoraRecibo;
class MemoCupom;
class NumeracaoFiscal;

// The device model of this checkout: no fiscal printer, the fiscal document is the NFC-e.
inline constexpr int EcfModelo = 9;

// What the fiscal layer reads from the sales screen (which owns it).
struct EstadoVendaEcf {
    bool vendaAberta = false;            // between opening and finishing or cancelling a sale
    bool emitirDocumentoFiscal = false;  // the sale's NFC-e is to be issued
    QString ultimoCupom;                 // CUPOM.CODIGO of the last coupon
    bool imprimindoGerencial = false;    // a management report is being printed
    QString tituloDocumento;             // title of the document being printed
    QString numeroNFCe;                  // number of the last fiscal document
    QString numeroDocumentoNFCe;         // number of the document held by the NFC-e component
    QString convenioNome;                // agreement of the sale, when any
    QString matricula;                   // registration number of the sale, when any
};

// Everything the layer works with, owned by the main window and the sales screen.
struct ContextoEcf {
    MemoCupom& memo;
    ImpressoraRecibo& impressora;
    const NumeracaoFiscal& numeracao;
    data::Database& db;
    Prompts& prompts;
    EstadoVendaEcf& estado;
    const data::TEmpresa& empresa;
    int operadorCodigo = 0;
    QString operadorNome;
    // Cancels the NFC-e of a coupon code; answers "CANCELADO" or "NAO CANCELADO".
    std::function<QString(const QString& codigoCupom)> cancelarDocumentoFiscal;
    std::function<QDateTime()> agora = [] { return QDateTime::currentDateTime(); };
    // Runs after each printed copy of a management report (the sales screen's clean-up).
    std::function<void()> aposVia;
};

// The arguments of EcfVenderItem as a fiscal printer would take them.
struct ItemEcf {
    QString codigo;        // first 13 characters, trimmed
    QString descricao;     // first 29 characters, trimmed, without accents
    QString unidade;       // "UN" when empty
    QString quantidade;    // ########0.000
    QString unitario;      // ########0.000
    QString acrescimo;     // ########0.00
    QString desconto;      // ########0.00
    QString aliquota;
};

// The one door to the fiscal device. Every operation takes the model first and answers "OK", a
// value read, or a message for the operator. With model 9 everything a fiscal printer would print
// is composed in the receipt buffer and printed on the receipt printer; operations that only make
// sense on a fiscal printer answer success or a neutral value.
class Ecf {
public:
    explicit Ecf(ContextoEcf contexto);

    // The operator printed on what follows, after a change of operator at the counter.
    void trocarOperador(int codigo, const QString& nome)
    {
        c_.operadorCodigo = codigo;
        c_.operadorNome = nome;
    }

    QString EcfAbrirCupom(int modelo, const QString& documento, const QString& nome,
                          bool identificado, const QString& endereco);
    QString EcfVenderItem(int modelo, const QString& codigo, const QString& descricao,
                          const QString& tipoAcrescimo, Decimal acrescimo, Decimal desconto,
                          Decimal unitario, Decimal quantidade, const QString& aliquota,
                          const QString& unidade);
    // Throws std::invalid_argument when the item number is not an integer.
    QString EcfCancelarItem(int modelo, const QString& item);
    QString EcfDescontoAcrescimoSubtotal(int modelo, const QString& tipo, const QString& modo,
                                         Decimal valor);
    QString EcfEfetuarPagamento(int modelo, const QString& forma, int indice, Decimal valor);
    QString EcfFecharCupom(int modelo, const QString& textoPromocional);
    QString EcfCancelarCupom(int modelo);
    QString EcfLeituraX(int modelo);
    QString EcfNumeroCupom(int modelo);
    QString EcfDataHora(int modelo);
    QString EcfGrandeTotal(int modelo);
    QString EcfDataHoraReducao(int modelo);
    QString EcfDataMovimentoReducao(int modelo);
    QString EcfVendaBrutaReducao(int modelo);
    QString EcfIssReducao(int modelo);
    QString EcfTotalizadorGeralReducao(int modelo);
    QString EcfTotalizadoresReducao(int modelo);
    QString EcfAbrirGerencial(int modelo, const QString& titulo);
    QString EcfImprimirLinha(int modelo, const QString& linha);
    QString EcfFecharGerencial(int modelo);
    QString EcfSangria(int modelo, Decimal valor);
    QString EcfSuprimento(int modelo, const QString& descricao, Decimal valor);
    QString EcfAbrirGaveta(int modelo);
    // The fiscal-memory download and CAT52 files of a period for the state programme: the name of
    // the file written, or a text starting with "ERRO". Without a fiscal printer there is no
    // fiscal memory to read, so nothing is written and the name is empty.
    QString EcfGerarCat52(int modelo, const QDate& inicio, const QDate& fim, const QString& pasta);
    // Nothing to generate without a fiscal printer: `resultado` keeps its value.
    void EcfGerarCat52(int modelo, QString& resultado, const QString& pasta, const QDate& inicio,
                       const QDate& fim);

    // Result holder the callers and the control cancellation assign results to.
    QString EcfMensagem;

    // The last item prepared by EcfVenderItem.
    const ItemEcf& ultimoItem() const { return ultimoItem_; }

private:
    std::optional<QString> modeloDesconhecido(int modelo) const;
    void centralizada(const QString& texto);
    void cabecalhoEmpresa();

    ContextoEcf c_;
    ItemEcf ultimoItem_;
};

} // namespace valdoria::fiscal
