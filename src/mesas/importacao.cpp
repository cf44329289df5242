/*
 * Moves an open table's lines from the server into a coupon at this checkout. It reserves the
 * table, reads its lines and header, checks each product locally, opens a coupon, registers each
 * line and cancels those marked cancelled, then stores the sale's origin. Every failure after the
 * reservation goes through desistir, which releases the table and clears the origin; once the
 * coupon is open, a failure also cancels it through the callback. The result is Fechamento when
 * something is left to charge and Liberada when the total is zero and the table's closing has been
 * queued and applied. Otherwise it is Falhou.
 */
#include "importacao.h"

#include "backoffice/origemvenda.h"
#include "backoffice/pendencias.h"
#include "counter/sessaovenda.h"
#include "data/consulta.h"
#include "data/contexto.h"
#include "data/database.h"
#include "data/modulo.h"
#include "platform/prompts.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace valdoria::mesas {

ImportacaoMesa::ImportacaoMesa(counter::SessaoVenda& sessao, Mesas& mesas, Prompts& prompts,
                               std::function<bool(int)> cancelarItem, std::function<void()> cancelarCupomAberto)
    : sessao_(sessao), mesas_(mesas), prompts_(prompts), cancelarItem_(std::move(cancelarItem)),
      cancelarCupomAberto_(std::move(cancelarCupomAberto))
{
    // Both callbacks are called without a check while lines are registered and when the coupon is
    // abandoned.
    Q_ASSERT(cancelarItem_ && cancelarCupomAberto_);
}

// Undoes the claim: the reservation on the table's number is released and the sale origin is
// cleared from the session state.
void ImportacaoMesa::desistir(int numero)
{
    mesas_.reservas().liberar(Mesas::Tabela, QString::number(numero));
    sessao_.estado().limparOrigem();
}

ImportacaoMesa::Resultado ImportacaoMesa::importar(int numero)
{
    auto& e = sessao_.estado();
    const QString chave = QString::number(numero);
    const auto reserva = mesas_.reservas().reservar(Mesas::Tabela, chave);
    if (!reserva.ok()) {
        // A table already being served is reported with its number and the reservation's own text;
        // any other failure gets a generic message plus the error.
        prompts_.message(reserva.tipo == backoffice::Reservas::Resultado::Tipo::EmAtendimento
                             ? QStringLiteral("Mesa ") + chave + QLatin1Char(' ') + reserva.erro + QLatin1Char('!')
                             : QStringLiteral("Não foi possível reservar a mesa no servidor!\r") + reserva.erro,
                         QStringLiteral("Atenção"), PromptIcon::Warning);
        return Resultado::Falhou;
    }

    // Read under the claim: what another checkout sold and closed in the meantime is gone.
    auto linhas = mesas_.linhas(numero);
    auto cabecalho = mesas_.cabecalho(numero);
    if (!linhas || !cabecalho) {
        prompts_.message(QStringLiteral("Não foi possível ler a mesa no servidor!\r") + (!linhas ? linhas.erro : cabecalho.erro),
                         QStringLiteral("Erro"), PromptIcon::Error);
        desistir(numero);
        return Resultado::Falhou;
    }
    // The import is refused only when there are no lines and no header. A header without lines
    // goes on and opens a coupon with a zero total.
    if (linhas->empty() && !*cabecalho) {
        prompts_.message(QStringLiteral("Não itens lançados para esta Mesa!"), QStringLiteral("Atenção!"), PromptIcon::Error);
        desistir(numero);
        return Resultado::Falhou;
    }

    data::Database& local = sessao_.servicos().modulo.conexao();
    // A line this checkout cannot sell stops the import before any coupon is opened.
    for (const LinhaMesa& l : *linhas) {
        QSqlQuery q(local.handle());
        if (!data::executar(q, QStringLiteral("select 1 from estoque where codigo = ?"), {l.codProduto}) || !q.next()) {
            prompts_.message(QStringLiteral("Mesa ") + chave + QStringLiteral(": o produto ") + QString::number(l.codProduto)
                                 + QStringLiteral(" - ") + l.produto
                                 + QStringLiteral(" não está cadastrado neste caixa.\rA mesa continua em aberto."),
                             QStringLiteral("Atenção"), PromptIcon::Warning);
            desistir(numero);
            return Resultado::Falhou;
        }
    }

    backoffice::OrigemVenda origem;
    origem.tipo = backoffice::OrigemVenda::Mesa;
    origem.chave = chave;
    origem.referencia = *cabecalho ? referenciaMesa(**cabecalho) : QString();
    // The line codes, not the product codes, are collected so these exact lines can be closed on
    // the server later.
    for (const LinhaMesa& l : *linhas)
        origem.itens << QString::number(l.codigo);

    e.VendaMesa = true;
    sessao_.display().Imprime_display(QStringLiteral("Iniciando impressão do Consumo!"), counter::Cor::Azul,
                                      counter::IconeInformacao);
    if (!sessao_.Abre_Venda()) {
        sessao_.display().Imprime_display(QStringLiteral("ERRO AO ABRIR O CUPOM!"), counter::Cor::Vermelho,
                                          counter::IconeErro);
        desistir(numero);
        return Resultado::Falhou;
    }

    auto abandonar = [&](const QString& texto) {
        prompts_.message(texto + QStringLiteral("\rO cupom será cancelado e a mesa continua em aberto."),
                         QStringLiteral("Atenção"), PromptIcon::Warning);
        cancelarCupomAberto_();
        desistir(numero);
        return Resultado::Falhou;
    };
    for (const LinhaMesa& l : *linhas) {
        counter::ItemImportado item;
        item.descricao = l.produto;
        item.unidade = l.unidade;
        item.cst = l.cst;
        item.aliquota = l.aliquota;
        item.codigoProduto = l.codProduto;
        item.codigoDigitado = l.codBarra.isEmpty() ? QString::number(l.codProduto) : l.codBarra;
        item.quantidade = l.qtde;
        item.unitario = item.unitarioPadrao = l.unitario;
        item.total = l.total;
        // The number this line gets on the coupon, whatever was registered before it.
        const int numeroItem = e.ProximoItem;
        // A line marked cancelled is registered first and then cancelled by the item number it
        // received.
        if (!sessao_.Registra_Item(item))
            return abandonar(QStringLiteral("O produto ") + QString::number(l.codProduto) + QStringLiteral(" - ") + l.produto
                             + QStringLiteral(" da mesa ") + chave + QStringLiteral(" não pôde ser registrado."));
        if (l.cancelado && !cancelarItem_(numeroItem))
            return abandonar(QStringLiteral("O item ") + QString::number(numeroItem) + QStringLiteral(" da mesa ") + chave
                             + QStringLiteral(" não pôde ser cancelado."));
        // Excluding user input lets the display repaint between items without a keypress acting in
        // the middle of the import.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    e.Origem = origem;
    if (const QString erro = backoffice::gravarOrigem(local, sessao_.numeroCupomAberto(), origem); !erro.isEmpty())
        return abandonar(QStringLiteral("Não foi possível guardar a origem da venda!\r") + erro);

    // With something to charge, the table stays reserved and the caller goes on to payment.
    if (e.TotalCupom > Decimal())
        return Resultado::Fechamento;

    // Nothing left to charge: the coupon goes and the lines it took leave the server now.
    const QStringList itens = origem.itens;
    cancelarCupomAberto_();
    // A coupon that could not be given up still holds the table: nothing leaves the server.
    if (e.CupomAberto)
        return Resultado::Falhou;
    e.limparOrigem();
    // The closing is recorded locally before it is applied, so it stays on record even if the
    // server cannot be reached now. A partial result only shows a message, and the table is still
    // reported as Liberada.
    backoffice::Pendencias::registrar(local, backoffice::Pendencias::FecharMesa, chave, QString(), itens);
    const auto resumo = backoffice::Pendencias(local, mesas_.servidor(), mesas_.reservas().caixa()).aplicar();
    if (!resumo.tudoFeito())
        sessao_.display().Imprime_display(QStringLiteral("Mesa será liberada no servidor assim que possível: ") + resumo.erro,
                                          counter::Cor::Vermelho, counter::IconeErro);
    return Resultado::Liberada;
}

} // namespace valdoria::mesas
