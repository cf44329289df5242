/*
 * Imports one pre-sale into the checkout's open coupon in a fixed order: claim it on the server,
 * confirm it is still open, check that every product exists locally, open the coupon, register
 * each line, then record the sale's origin. Every failure after the claim goes through desistir,
 * which releases the claim and clears the session's origin fields. Once the coupon is open, the
 * screen's callback cancels it first. The OrigemVenda is built before any coupon exists and is
 * stored in the session state at the end, or earlier when a line fails.
 */
#include "importacao.h"

#include "backoffice/origemvenda.h"
#include "counter/sessaovenda.h"
#include "data/database.h"
#include "data/modulo.h"
#include "platform/prompts.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace valdoria::presales {

ImportacaoPreVenda::ImportacaoPreVenda(counter::SessaoVenda& sessao, PreVendas& preVendas, Prompts& prompts,
                                       std::function<void()> cancelarCupomAberto)
    : sessao_(sessao), preVendas_(preVendas), prompts_(prompts), cancelarCupomAberto_(std::move(cancelarCupomAberto))
{
    // The callback is required: importar calls it on every failure after the coupon opens.
    Q_ASSERT(cancelarCupomAberto_);
}

// Releases this checkout's claim and clears the origin and the customer code that importar set.
void ImportacaoPreVenda::desistir(const PreVenda& pv)
{
    preVendas_.reservas().liberar(PreVendas::Tabela, pv.codigo);
    sessao_.estado().limparOrigem();
    sessao_.estado().CodigoClienteOrigem.clear();
}

bool ImportacaoPreVenda::importar(const PreVenda& pv, const std::vector<ItemPreVenda>& itens)
{
    auto& e = sessao_.estado();
    const auto reserva = preVendas_.reservas().reservar(PreVendas::Tabela, pv.codigo);
    if (!reserva.ok()) {
        // A claim held by another checkout gets its own text. Any other failure is reported as a
        // server error with its detail.
        prompts_.message(reserva.tipo == backoffice::Reservas::Resultado::Tipo::EmAtendimento
                             ? QStringLiteral("Pré-venda ") + pv.codigo + QLatin1Char(' ') + reserva.erro + QLatin1Char('!')
                             : QStringLiteral("Não foi possível reservar a pré-venda no servidor!\r") + reserva.erro,
                         QStringLiteral("Atenção"), PromptIcon::Warning);
        return false;
    }

    // The list on screen may be older than the claim: a pre-sale sold or cancelled meanwhile at
    // another checkout (its claim already released) must not be sold again.
    const auto aberta = preVendas_.emAberto(pv.codigo);
    if (!aberta || !*aberta) {
        prompts_.message(aberta ? QStringLiteral("Pré-venda ") + pv.codigo + QStringLiteral(" não está mais em aberto!")
                                : QStringLiteral("Não foi possível consultar a pré-venda no servidor!\r") + aberta.erro,
                         QStringLiteral("Atenção"), PromptIcon::Warning);
        desistir(pv);
        return false;
    }

    backoffice::OrigemVenda origem;
    origem.tipo = backoffice::OrigemVenda::PreVenda;
    origem.chave = pv.codigo;
    origem.referencia = referenciaPreVenda(pv.codigo);
    origem.cliente = pv.codCliente;
    origem.vendedor = pv.codVendedor;
    origem.desconto = pv.desconto;
    origem.acrescimo = pv.acrescimo;
    for (const ItemPreVenda& it : itens)
        origem.itens << it.codigo;

    // A line this checkout cannot sell stops the import before any coupon is opened.
    if (const ItemPreVenda* falta = preVendas_.itemSemProdutoLocal(itens)) {
        // The returned pointer points into itens, so the difference is the zero-based line index;
        // the message counts from 1.
        const int linha = int(falta - itens.data()) + 1;
        prompts_.message(QStringLiteral("Item ") + QString::number(linha) + QStringLiteral(" da pré-venda ") + pv.codigo
                             + QStringLiteral(" não pôde ser registrado: ") + QString::number(falta->codProduto)
                             + QStringLiteral(" - ") + falta->produto
                             + QStringLiteral(" não está cadastrado neste caixa.\rA pré-venda continua em aberto."),
                         QStringLiteral("Atenção"), PromptIcon::Warning);
        desistir(pv);
        return false;
    }

    // Marks the session as a pre-sale sale with the pre-sale's customer before the coupon is
    // opened.
    e.VendaPreVenda = true;
    e.CodigoClienteOrigem = pv.codCliente;
    sessao_.display().Imprime_display(QStringLiteral("Iniciando impressão da Pré-venda!"), counter::Cor::Azul,
                                      counter::IconeInformacao);
    if (!sessao_.Abre_Venda()) {
        sessao_.display().Imprime_display(QStringLiteral("ERRO AO ABRIR O CUPOM!"), counter::Cor::Vermelho,
                                          counter::IconeErro);
        desistir(pv);
        return false;
    }

    data::Database& local = sessao_.servicos().modulo.conexao();
    int n = 0;
    for (const ItemPreVenda& it : itens) {
        ++n;
        counter::ItemImportado item;
        item.descricao = it.produto;
        item.unidade = it.unidade;
        item.cst = it.cst;
        item.aliquota = it.aliquota;
        item.codigoProduto = it.codProduto;
        // Without a barcode, the product code stands as the typed code.
        item.codigoDigitado = it.codBarra.isEmpty() ? QString::number(it.codProduto) : it.codBarra;
        item.quantidade = it.qtde;
        item.unitario = item.unitarioPadrao = it.unitario;
        item.total = it.total;
        // Line discounts and surcharges are spread per unit; a zero amount or quantity gives 0.
        item.descontoUnitario = valorUnitarioDaLinha(it.desconto, it.qtde);
        item.acrescimoUnitario = valorUnitarioDaLinha(it.acrescimo, it.qtde);
        // Grid code and size come from the local GRADE_PRODUTO table. If the lookup fails or finds
        // nothing, the item goes without them rather than stopping the import.
        if (!it.codGrade.isEmpty()) {
            QSqlQuery q(local.handle());
            q.prepare(QStringLiteral("SELECT CODIGO, NUMERACAO FROM GRADE_PRODUTO WHERE CODIGO = ?"));
            q.addBindValue(it.codGrade);
            if (q.exec() && q.next()) {
                item.codigoGrade = q.value(0).toString().trimmed();
                item.tamanho = q.value(1).toString().trimmed();
            }
        }
        if (!sessao_.Registra_Item(item)) {
            // The coupon would not be the pre-sale: it goes, and the pre-sale stays open for
            // whoever fixes the product.
            origem.itens.clear();
            // The session gets the origin with its item list emptied before the cancellation
            // callback runs.
            e.Origem = origem;
            prompts_.message(QStringLiteral("Item ") + QString::number(n) + QStringLiteral(" da pré-venda ") + pv.codigo
                                 + QStringLiteral(" não pôde ser registrado: ") + QString::number(it.codProduto)
                                 + QStringLiteral(" - ") + it.produto
                                 + QStringLiteral(".\rO cupom será cancelado e a pré-venda continua em aberto."),
                             QStringLiteral("Atenção"), PromptIcon::Warning);
            cancelarCupomAberto_();
            desistir(pv);
            return false;
        }
        // Lets pending non-input events, such as display repaints, run between lines without
        // taking keystrokes.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    // Only a coupon holding every line is tied to the pre-sale: a crash before this point leaves
    // an ordinary coupon and the claim is released at the next start.
    e.Origem = origem;
    // If the origin cannot be written to the local database under the open coupon's number, the
    // coupon is cancelled just as for a refused line.
    if (const QString erro = backoffice::gravarOrigem(local, sessao_.numeroCupomAberto(), origem); !erro.isEmpty()) {
        prompts_.message(QStringLiteral("Não foi possível guardar a origem da venda!\r") + erro
                             + QStringLiteral("\rO cupom será cancelado e a pré-venda continua em aberto."),
                         QStringLiteral("Erro"), PromptIcon::Error);
        cancelarCupomAberto_();
        desistir(pv);
        return false;
    }
    return true;
}

} // namespace valdoria::presales
