/*
 * Turns a service order held on the server into the items of a fiscal coupon at this counter,
 * either to sell it (importar) or to cancel it by opening and then cancelling a coupon that
 * carries it (cancelar). Both paths first claim the order on the server and read it under that
 * claim (reservarELer), then open the sale with the order as its origin (abrir), then register the
 * items one by one (registrar). Each failure after a successful claim goes through desistir, so
 * the order's reservation is released and the session's origin cleared, leaving the order open for
 * another try. The coupon-cancelling and message callbacks come from the caller.
 */
#include "importacao.h"

#include "backoffice/origemvenda.h"
#include "counter/sessaovenda.h"
#include "data/database.h"
#include "data/modulo.h"
#include "platform/prompts.h"

#include <QCoreApplication>

namespace valdoria::serviceorders {

ImportacaoOS::ImportacaoOS(counter::SessaoVenda& sessao, OrdensServico& ordens, Prompts& prompts,
                           std::function<void()> cancelarCupomAberto, std::function<void(const QString&)> mensagem)
    : sessao_(sessao), ordens_(ordens), prompts_(prompts), cancelarCupomAberto_(std::move(cancelarCupomAberto)),
      mensagem_(std::move(mensagem))
{
    // Both callbacks are called without a check on the failure and wait paths, so neither may be
    // empty.
    Q_ASSERT(cancelarCupomAberto_ && mensagem_);
}

// Undoes a claim: releases the order's reservation and clears the origin and origin customer, so
// the session is left as a plain sale.
void ImportacaoOS::desistir(const QString& codigo)
{
    ordens_.reservas().liberar(OrdensServico::Tabela, codigo);
    sessao_.estado().limparOrigem();
    sessao_.estado().CodigoClienteOrigem.clear();
}

std::optional<ImportacaoOS::Lido> ImportacaoOS::reservarELer(const QString& codigo)
{
    const auto reserva = ordens_.reservas().reservar(OrdensServico::Tabela, codigo);
    // A refused claim leaves nothing to release, so this exit returns without desistir.
    if (!reserva.ok()) {
        // EmAtendimento shows the order code followed by the server's own text; any other refusal
        // gets the generic message with the error on a new line.
        prompts_.message(reserva.tipo == backoffice::Reservas::Resultado::Tipo::EmAtendimento
                             ? QStringLiteral("O.S. ") + codigo + QLatin1Char(' ') + reserva.erro + QLatin1Char('!')
                             : QStringLiteral("Não foi possível reservar a O.S. no servidor!\r") + reserva.erro,
                         QStringLiteral("Atenção"), PromptIcon::Warning);
        return std::nullopt;
    }
    // Read under the claim: an order sold or cancelled elsewhere in the meantime is no longer open.
    auto lista = ordens_.listar(codigo);
    auto servicos = ordens_.servicos(codigo);
    auto mercadorias = ordens_.mercadorias(codigo);
    if (!lista || !servicos || !mercadorias) {
        // The error shown is the first failing read, in the order listar, servicos, mercadorias.
        prompts_.message(QStringLiteral("Não foi possível ler a O.S. no servidor!\r")
                             + (!lista ? lista.erro : !servicos ? servicos.erro : mercadorias.erro),
                         QStringLiteral("Erro"), PromptIcon::Error);
        desistir(codigo);
        return std::nullopt;
    }
    if (lista->empty()) {
        prompts_.message(QStringLiteral("O.S. ") + codigo + QStringLiteral(" não está mais em aberto!"),
                         QStringLiteral("Atenção"), PromptIcon::Warning);
        desistir(codigo);
        return std::nullopt;
    }
    // A non-empty text names an item this counter has no product for; the check runs before any
    // coupon opens, so no coupon is left half-filled.
    if (const QString falta = ordens_.semProdutoLocal(*servicos, *mercadorias); !falta.isEmpty()) {
        prompts_.message(QStringLiteral("O.S. ") + codigo + QStringLiteral(": ") + falta
                             + QStringLiteral(" não está cadastrado neste caixa.\rA O.S. continua em aberto."),
                         QStringLiteral("Atenção"), PromptIcon::Warning);
        desistir(codigo);
        return std::nullopt;
    }
    // Only the first row of the listing is taken as the order.
    return Lido{lista->front(), std::move(*servicos), std::move(*mercadorias)};
}

// `janela` picks a dialog (the cancel path) or the counter display (the sale path) for the opening
// error. The order flag and origin customer are set before Abre_Venda is tried.
bool ImportacaoOS::abrir(const Lido& l, const QString& erroAbertura, bool janela)
{
    auto& e = sessao_.estado();
    e.VendaOrdemServico = true;
    e.CodigoClienteOrigem = l.os.codCliente;
    if (!sessao_.Abre_Venda()) {
        if (janela)
            prompts_.message(erroAbertura, QStringLiteral("Erro"), PromptIcon::Error);
        else
            sessao_.display().Imprime_display(erroAbertura, counter::Cor::Vermelho, counter::IconeErro);
        desistir(l.os.codigo);
        return false;
    }
    // The origin is stored in the session only once the coupon is open; importar writes it to the
    // database with the coupon number at the end. For order "123" the reference is "OS123".
    backoffice::OrigemVenda origem;
    origem.tipo = backoffice::OrigemVenda::OrdemServico;
    origem.chave = l.os.codigo;
    origem.referencia = QStringLiteral("OS") + l.os.codigo;
    origem.cliente = l.os.codCliente;
    origem.vendedor = l.os.codAtendente;
    e.Origem = origem;
    return true;
}

bool ImportacaoOS::registrar(counter::ItemImportado item, const QString& codigo)
{
    if (sessao_.Registra_Item(item)) {
        // Lets the screen repaint between items while keeping keyboard and mouse input out until
        // the import ends.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    }
    prompts_.message(QStringLiteral("O item ") + item.descricao + QStringLiteral(" da O.S. ") + codigo
                         + QStringLiteral(" não pôde ser registrado.\rO cupom será cancelado e a O.S. continua em aberto."),
                     QStringLiteral("Atenção"), PromptIcon::Warning);
    // Given up as a plain coupon: the order stays open.
    sessao_.estado().VendaOrdemServico = false;
    // Clearing the flag first matters: cancelling a coupon that still carries the order would mark
    // the order cancelled.
    cancelarCupomAberto_();
    desistir(codigo);
    return false;
}

namespace {
// Discount and surcharge are line totals spread per unit: a discount of 3.00 over a quantity of 2
// gives 1.50 each. A zero or negative quantity leaves both per-unit values at their defaults. With
// no bar code the typed code is the product code as a number, so "0042" becomes "42".
counter::ItemImportado itemDaMercadoria(const MercadoriaOS& m)
{
    counter::ItemImportado item;
    item.descricao = m.produto;
    item.unidade = m.unidade;
    item.cst = m.cst;
    item.aliquota = m.aliquota;
    item.codigoProduto = m.codProduto.toInt();
    item.codigoDigitado = m.codBarra.isEmpty() ? QString::number(item.codigoProduto) : m.codBarra;
    item.quantidade = m.qtde;
    item.unitario = item.unitarioPadrao = m.unitario;
    item.total = m.total;
    if (m.qtde > Decimal()) {
        item.descontoUnitario = m.desconto / m.qtde;
        item.acrescimoUnitario = m.acrescimo / m.qtde;
    }
    return item;
}
} // namespace

bool ImportacaoOS::importar(const QString& codigo)
{
    const auto lido = reservarELer(codigo);
    if (!lido)
        return false;
    sessao_.display().Imprime_display(QStringLiteral("Iniciando impressão da O.S.!"), counter::Cor::Azul,
                                      counter::IconeInformacao);
    if (!abrir(*lido, QStringLiteral("ERRO AO ABRIR O CUPOM!"), false))
        return false;
    // Services of zero or negative value are skipped; each other one becomes one unit at its
    // value, with a fixed unit, CST and typed code, and its description joined to the complement
    // and trimmed.
    for (const ServicoOS& s : lido->servicos) {
        if (!(s.valor > Decimal()))
            continue;
        counter::ItemImportado item;
        item.descricao = (s.servico + QLatin1Char(' ') + s.complemento).trimmed();
        item.unidade = QStringLiteral("UN");
        item.cst = QStringLiteral("000");
        item.aliquota = s.aliquota;
        item.codigoProduto = s.codServico.toInt();
        item.codigoDigitado = QStringLiteral("9999999999999");
        item.quantidade = Decimal::fromInt(1);
        item.unitario = item.unitarioPadrao = item.total = s.valor;
        if (!registrar(item, codigo))
            return false;
    }
    for (const MercadoriaOS& m : lido->mercadorias)
        if (!registrar(itemDaMercadoria(m), codigo))
            return false;
    auto& e = sessao_.estado();
    // A failure to link the coupon to the order cancels the coupon with the flag cleared, so the
    // order stays open.
    if (const QString erro = backoffice::gravarOrigem(sessao_.servicos().modulo.conexao(), sessao_.numeroCupomAberto(), *e.Origem);
        !erro.isEmpty()) {
        prompts_.message(QStringLiteral("Não foi possível guardar a origem da venda!\r") + erro
                             + QStringLiteral("\rO cupom será cancelado e a O.S. continua em aberto."),
                         QStringLiteral("Erro"), PromptIcon::Error);
        e.VendaOrdemServico = false;
        cancelarCupomAberto_();
        desistir(codigo);
        return false;
    }
    return true;
}

// Services collapse into one line whose quantity is the services total at a unit price of 1: a
// total of 150.00 gives 150 × 1.00. A failed or zero total adds no service line. Every exit after
// the wait message was shown clears it with an empty text.
bool ImportacaoOS::cancelar(const QString& codigo)
{
    const auto lido = reservarELer(codigo);
    if (!lido)
        return false;
    const QString aguarde = QStringLiteral("Aguarde cancelando o.s. nº ") + codigo + QStringLiteral("...");
    mensagem_(aguarde);
    if (!abrir(*lido, QStringLiteral("Erro ao abrir o cupom fiscal"), true)) {
        mensagem_({});
        return false;
    }
    auto total = ordens_.totalServicos(codigo);
    if (total && *total > Decimal()) {
        counter::ItemImportado item;
        item.descricao = QStringLiteral("PRESTAC.DE SERVICO MUNICIPAL");
        item.unidade = QStringLiteral("UN");
        item.cst = QStringLiteral("041");
        item.aliquota = Decimal();
        item.codigoProduto = 999999;
        item.codigoDigitado = QStringLiteral("9999999999999");
        item.quantidade = *total;
        item.unitario = item.unitarioPadrao = Decimal::fromInt(1);
        item.total = *total;
        if (!registrar(item, codigo)) {
            mensagem_({});
            return false;
        }
    }
    for (const MercadoriaOS& m : lido->mercadorias) {
        if (!registrar(itemDaMercadoria(m), codigo)) {
            mensagem_({});
            return false;
        }
        mensagem_(aguarde);
    }
    // The cancellation of a coupon carrying the order marks the order cancelled.
    cancelarCupomAberto_();
    // Only the origin is cleared here; this path does not release the order's reservation.
    sessao_.estado().limparOrigem();
    mensagem_({});
    return true;
}

} // namespace valdoria::serviceorders
