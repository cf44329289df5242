#pragma once

#include "fiscal/cupons/telas.h"

#include <QDate>
#include <functional>

class QWidget;

namespace valdoria::fiscal {
class Ecf;
struct EstadoVendaEcf;
class ImpressoraRecibo;
}

namespace valdoria::app {

class NFCeVenda;
class Tfrmprincipal;

// The coupon screens as this checkout assembles them: its database, fiscal layer, printer,
// issuer and the cancellation password.
struct RecursosCupons {
    Tfrmprincipal& principal;
    NFCeVenda& nfce;
    fiscal::Ecf& ecf;
    fiscal::EstadoVendaEcf& estadoEcf;
    fiscal::ImpressoraRecibo& impressora;
    std::function<bool()> cupomAberto;
    std::function<void()> caixaLivre;
};

fiscal::cupons::ServicosCupons servicosCupons(RecursosCupons& r, QWidget* pai);

// Ctrl+N and the management screen's "DANFE": "Cupons Fiscais" of a day.
void abrirCuponsFiscais(RecursosCupons& r, const QDate& dia, QWidget* pai);
// Ctrl+V: "Vendas pendentes de envio"; `emitir` is the sales screen's Emite_NFCe.
void abrirVendasPendentes(RecursosCupons& r, std::function<bool(fiscal::nfce::PedidoNFCe&)> emitir, QWidget* pai);
// Ctrl+F1: the state programme file.
void abrirArquivoNFG(RecursosCupons& r, QWidget* pai);

} // namespace valdoria::app
