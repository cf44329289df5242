/*
 * Takes the text typed in the product field through to an item registered on the coupon.
 * produtoEnter checks any quantity prefix and the item limits, makes sure a coupon is open, and
 * looks the product up through LocalizadorProduto. It then applies a customer price and any
 * waiting scale weight, and either registers the item at once or leaves editable values in
 * editores_ for the screen. On the editor path, sairEditor checks the typed unit price against the
 * variation limits and recomputes the total. confirmar then books a price change as a fixed price
 * or a unit discount and registers through SessaoVenda::Registra_Item.
 */
#include "entradaproduto.h"

#include "counter/sessaovenda.h"
#include "counter/valores.h"
#include "data/contexto.h"
#include "data/modulo.h"
#include "platform/prompts.h"

#include <QSqlQuery>

namespace valdoria::counter {

namespace {

// Shared refusal text for an item with a zero or negative value.
const QString TotalInvalido = QStringLiteral("TOTAL NÃO PODE SER ZERADO OU NEGATIVO!");

// Runs a flag for the length of a scope, so a second Enter cannot start a second lookup.
class Guarda {
public:
    // Sets the flag on construction and clears it on every way out of the scope, early returns
    // included. Copying is deleted so only one guard ever clears it.
    explicit Guarda(bool& flag) : flag_(flag) { flag_ = true; }
    ~Guarda() { flag_ = false; }
    Guarda(const Guarda&) = delete;
    Guarda& operator=(const Guarda&) = delete;

private:
    bool& flag_;
};

} // namespace

EntradaProduto::EntradaProduto(SessaoVenda& sessao, lookups::CatalogoProdutos& catalogo)
    : sessao_(sessao), catalogo_(catalogo),
      localizador_(catalogo, sessao.servicos().ctx.ConfigPDV, sessao.servicos().BalancaTamanhoCodigo,
                   sessao.servicos().prompts, sessao.ganchos()),
      precos_(sessao.servicos().modulo.conexao())
{
}

bool EntradaProduto::alterarUnitario() const
{
    // True if the terminal allows price changes, or if a "Trocar Preço Unitário" is armed or in
    // use for this item.
    return sessao_.servicos().ctx.ConfigPDV.ALTERAR_UNITARIO || trocaArmada_ || trocaEmUso_;
}

EntradaProduto::Resultado EntradaProduto::produtoEnter(const QString& texto)
{
    // An Enter that arrives while ocupado_ is set returns Ignorado without touching any state.
    if (ocupado_)
        return Resultado::Ignorado;
    Guarda guarda(ocupado_);

    const QString entrada = texto.trimmed();
    if (entrada.isEmpty())
        return Resultado::Vazio;

    EstadoVenda& estado = sessao_.estado();
    LinhaMensagem& display = sessao_.display();
    Prompts& prompts = sessao_.servicos().prompts;
    const data::TConfigPDV& cfg = sessao_.servicos().ctx.ConfigPDV;
    // Read before the lookup. The weight replaces the quantity below only if it was waiting before
    // the lookup and is still positive after it.
    const bool pesoAguardando = estado.BalancaPeso > Decimal();

    // A quantity that is not one, or one beyond the item limit, stops the entry before a coupon is
    // opened for it.
    if (const PrefixoQuantidade prefixo = lerPrefixoQuantidade(entrada); prefixo.presente) {
        // A prefix was typed but did not parse to a quantity.
        if (!prefixo.quantidade) {
            recusarQuantidade(prefixo.digitado);
            return Resultado::Recusado;
        }
        // Zero is passed as the total because the item's price is not known yet.
        if (!dentroDosLimites(*prefixo.quantidade, Decimal()))
            return Resultado::Recusado;
    }

    // The refusals above come before this call, so a bad quantity never opens a coupon.
    if (!sessao_.garantirCupomAberto())
        return Resultado::Recusado;
    // The lookups and the item's row in one transaction: each statement on its own would be a
    // forced write. The row is made durable before the item reaches the screen (Registra_Item).
    data::LoteComandos lote(sessao_.servicos().modulo.conexao());

    // Clears the per-item state left by the previous entry. trocaArmada_ is kept, so an armed
    // price change carries over to this item.
    trocaEmUso_ = false;
    variacaoAutorizada_ = false;
    descontoJanela_ = false;
    limites_.reset();
    textoPrecoCliente_.clear();

    // LocalizarProdutoVenda fills item_. Every result other than Encontrado ends the entry with
    // Recusado.
    switch (localizador_.LocalizarProdutoVenda(entrada, item_)) {
    case ResultadoLocalizacao::Encontrado:
        break;
    case ResultadoLocalizacao::Inativo:
        display.Imprime_display(QStringLiteral("PRODUTO INATIVO!"), Cor::Vermelho, IconeErro);
        prompts.message(QStringLiteral("ATENÇÃO!\r\rProduto \"INATIVO\".\r\rPor favor, verifique pois ele não foi incluído na venda."),
                        QStringLiteral("Produto Não Encontrado"), PromptIcon::Warning);
        return Resultado::Recusado;
    case ResultadoLocalizacao::NaoEncontrado:
    case ResultadoLocalizacao::EtiquetaIlegivel:
        display.Imprime_display(QStringLiteral("PRODUTO NÃO ENCONTRADO!"), Cor::Vermelho, IconeErro);
        prompts.message(QStringLiteral("ATENÇÃO!\r\rProduto \"NÃO ENCONTRADO\".\r\rPor favor, verifique pois ele não foi incluído na venda."),
                        QStringLiteral("Produto Não Encontrado"), PromptIcon::Warning);
        return Resultado::Recusado;
    case ResultadoLocalizacao::QuantidadeInvalida:
        // The prefix is parsed again only to show the operator what was typed.
        recusarQuantidade(lerPrefixoQuantidade(entrada).digitado);
        return Resultado::Recusado;
    case ResultadoLocalizacao::Cancelado:
    case ResultadoLocalizacao::Desistiu:
        return Resultado::Recusado;
    }

    // Limits are based on the product's standard unit price. sairEditor tests the typed price
    // against them.
    limites_ = precos_.LimitesVariacao(item_.codigoProduto, item_.unitarioPadrao);

    bool ok = false;
    // The customer code is stored as text. A non-numeric or non-positive code skips customer
    // pricing.
    const int cliente = estado.Consumidor.codigo.toInt(&ok);
    // Items on promotion keep their promotional price.
    if (item_.codigoProduto > 0 && ok && cliente > 0 && !item_.promocao) {
        const PrecoClienteResultado preco = precos_.PrecoCliente(cliente, item_.codigoProduto);
        item_.unitario = preco.preco;
        textoPrecoCliente_ = preco.texto;
        item_.total = arredondarItem(item_.quantidade * item_.unitario);
    }

    // With a scale weight, the total is truncated to 2 places, not rounded. Example: 0.755 kg at
    // 9.99 gives 7.54245, which becomes 7.54.
    if (pesoAguardando && estado.BalancaPeso > Decimal()) {
        item_.quantidade = estado.BalancaPeso;
        item_.total = Truncar_Valor(2, estado.BalancaPeso * item_.unitario);
    }
    // A weight, a scale label or the customer's price can still take the item past its limits.
    if (!dentroDosLimites(item_.quantidade, item_.total))
        return Resultado::Recusado;
    // The editors start from the looked-up values, with the total passed through arredondarItem
    // again.
    editores_ = EditoresItem{item_.quantidade, item_.unitario, arredondarItem(item_.total)};

    const bool alterarUnit = alterarUnitario();
    // If any field may be edited, the item goes through the editors. Otherwise it is registered
    // directly further down.
    if (cfg.ALTERAR_QUANTIDADE || alterarUnit || cfg.ALTERAR_TOTAL || cfg.ALTERAR_UNITARIO_PROD_PROMO) {
        display.Imprime_display(item_.descricao, Cor::Azul, IconeInformacao);
        // On a promotional item, price and total are editable only when
        // ALTERAR_UNITARIO_PROD_PROMO is set.
        const bool precoLivre = !item_.promocao || cfg.ALTERAR_UNITARIO_PROD_PROMO;
        editores_.quantidadeEditavel = cfg.ALTERAR_QUANTIDADE;
        editores_.unitarioEditavel = alterarUnit && precoLivre;
        editores_.totalEditavel = cfg.ALTERAR_TOTAL && precoLivre;
        // The armed change moves to "in use" for this item, and confirmar consumes it.
        if (trocaArmada_) {
            trocaArmada_ = false;
            trocaEmUso_ = true;
        }
        // Focus goes to the first editable field, in the order quantity, unit price, total.
        editores_.foco = editores_.quantidadeEditavel ? FocoEntrada::Quantidade
            : editores_.unitarioEditavel           ? FocoEntrada::Unitario
            : editores_.totalEditavel              ? FocoEntrada::Total
                                                   : FocoEntrada::Produto;
        // Editando tells the caller to show the editors and wait for sairEditor and confirmar.
        if (editores_.foco != FocoEntrada::Produto)
            return Resultado::Editando;
        // Nothing the operator may change: the item goes straight to the coupon.
        return confirmar(editores_.quantidade, editores_.unitario, editores_.total,
                         EscolhaUnitario(cfg.VALOR_UNITARIO))
            ? Resultado::Registrado
            : Resultado::Recusado;
    }

    // On the direct path, total, quantity and unit price must all be positive.
    if (item_.total > Decimal() && item_.quantidade > Decimal() && item_.unitario > Decimal()) {
        const bool registrado = sessao_.Registra_Item(item_);
        return registrado ? Resultado::Registrado : Resultado::Recusado;
    }
    display.breve(TotalInvalido, Cor::Vermelho, IconeErro, 100);
    return Resultado::Recusado;
}

SaidaEditor EntradaProduto::sairEditor(Decimal quantidade, Decimal unitario)
{
    SaidaEditor saida;
    variacaoAutorizada_ = false;
    // A price outside the limits needs the supervisor hook. With no hook, or if it refuses, the
    // price reverts to the standard price. A price inside existing limits counts as authorised.
    if (!RegrasPreco::DentroDaVariacao(limites_, unitario)) {
        const auto& supervisor = sessao_.ganchos().supervisorAutorizou;
        if (supervisor && supervisor())
            variacaoAutorizada_ = true;
        else
            unitario = item_.unitarioPadrao;
    } else if (limites_) {
        variacaoAutorizada_ = true;
    }
    saida.unitario = unitario;
    // The choice is offered only if price changes are allowed and the price differs from the
    // standard at formatoComparacao's precision.
    saida.mostrarEscolha = alterarUnitario()
        && formatoComparacao(unitario) != formatoComparacao(item_.unitarioPadrao);
    // The total is recomputed from the price as it now stands, which may be the reverted price,
    // and the editors are updated to match.
    saida.total = arredondarItem(unitario * quantidade);
    editores_.quantidade = quantidade;
    editores_.unitario = unitario;
    editores_.total = saida.total;
    return saida;
}

bool EntradaProduto::confirmar(Decimal quantidade, Decimal unitario, Decimal total, EscolhaUnitario escolha)
{
    LinhaMensagem& display = sessao_.display();
    const data::TConfigPDV& cfg = sessao_.servicos().ctx.ConfigPDV;
    // A blank typed code is refused before any value check.
    if (item_.codigoDigitado.trimmed().isEmpty()) {
        display.breve(QStringLiteral("ERRO! CÓDIGO EM BRANCO!"), Cor::Vermelho, IconeErro, 300);
        return false;
    }
    if (!(unitario > Decimal()) || !(quantidade > Decimal()) || !(total > Decimal())) {
        display.breve(TotalInvalido, Cor::Vermelho, IconeErro, 300);
        return false;
    }

    // With ALTERAR_TOTAL the quantity is derived from the total. Example: a total of 10.00 at 4.00
    // each gives 2.5, and the total is then derived again through totalDerivado. Otherwise the
    // total is rounded from unit price times quantity.
    if (cfg.ALTERAR_TOTAL) {
        quantidade = total / unitario;
        total = totalDerivado(unitario, quantidade);
    } else {
        total = arredondarItem(unitario * quantidade);
    }
    editores_.quantidade = quantidade;
    editores_.total = total;
    // The limits are checked again after the derivation. The editors keep the derived values even
    // if the item is refused.
    if (!dentroDosLimites(quantidade, total))
        return false;

    // Clears any discount set by aplicarDescontoUnitario. If the discount window was used, the
    // discount is worked out again below from the stored sale price.
    item_.descontoUnitario = item_.acrescimoUnitario = Decimal();
    data::LoteComandos lote(sessao_.servicos().modulo.conexao());
    Decimal referencia = item_.unitario;
    if (descontoJanela_) {
        QSqlQuery q(sessao_.servicos().modulo.conexao().handle());
        // HighPrecision returns the numeric column as text, which decimalDe then reads.
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        q.prepare(QStringLiteral("SELECT PRECO_VENDA FROM ESTOQUE WHERE CODIGO = ?"));
        q.addBindValue(item_.codigoProduto);
        // If the query fails or finds no row, the item's current unit price stays the reference.
        if (q.exec() && q.next())
            referencia = lookups::decimalDe(q.value(0));
    }

    // Example with a reference of 10.00. Typed 8.50 with DescontoAcrescimo: the price stays 10.00
    // with a unit discount of 1.50. Typed 11.00: the price becomes 11.00 and no surcharge is
    // booked. With ValorFixo the price becomes 8.50, after supervisor approval when configured.
    if (cfg.ALTERAR_UNITARIO && formatoComparacao(unitario) != formatoComparacao(referencia)) {
        if (escolha == EscolhaUnitario::ValorFixo) {
            if (cfg.PEDIR_SENHA_DESCONTO) {
                const auto& supervisor = sessao_.ganchos().supervisorAutorizou;
                // On refusal, false is returned before registration, with both adjustments already
                // cleared.
                if (!supervisor || !supervisor())
                    return false;
            }
            item_.unitario = unitario;
        } else if (unitario > referencia) {
            item_.unitario = unitario;
        } else {
            item_.unitario = referencia;
            item_.descontoUnitario = referencia - unitario;
        }
    }
    // An armed change overrides whatever price was chosen above with the typed price.
    if (trocaEmUso_) {
        item_.unitario = unitario;
        trocaEmUso_ = false;
    }

    item_.quantidade = quantidade;
    item_.total = total;
    const bool registrado = sessao_.Registra_Item(item_);
    // Reset after the registration attempt, whether or not it succeeded.
    limites_.reset();
    descontoJanela_ = false;
    return registrado;
}

void EntradaProduto::recusarQuantidade(const QString& digitado)
{
    sessao_.display().Imprime_display(QStringLiteral("QUANTIDADE INVÁLIDA!"), Cor::Vermelho, IconeErro);
    sessao_.servicos().prompts.message(
        QStringLiteral("ATENÇÃO!\r\rQuantidade \"") + digitado
            + QStringLiteral("\" inválida.\r\rInforme antes do \"*\" uma quantidade maior que zero.\r"
                             "O item não foi incluído na venda."),
        QStringLiteral("Quantidade Inválida"), PromptIcon::Warning);
}

bool EntradaProduto::dentroDosLimites(Decimal quantidade, Decimal total)
{
    const data::LimitesItem& limites = sessao_.servicos().ctx.Limites;
    LinhaMensagem& display = sessao_.display();
    Prompts& prompts = sessao_.servicos().prompts;
    // The quantity is checked first, and each failure shows only its own message.
    if (quantidade > limites.quantidadeMaxima) {
        display.Imprime_display(QStringLiteral("QUANTIDADE ACIMA DO LIMITE!"), Cor::Vermelho, IconeErro);
        prompts.message(QStringLiteral("ATENÇÃO!\r\rQuantidade ") + formatoQuantidade(quantidade)
                            + QStringLiteral(" acima do limite de ") + formatoQuantidade(limites.quantidadeMaxima)
                            + QStringLiteral(" por item.\r\rPor favor, verifique pois o item não foi incluído na venda."),
                        QStringLiteral("Quantidade Acima do Limite"), PromptIcon::Warning);
        return false;
    }
    if (total > limites.totalMaximo) {
        display.Imprime_display(QStringLiteral("TOTAL DO ITEM ACIMA DO LIMITE!"), Cor::Vermelho, IconeErro);
        prompts.message(QStringLiteral("ATENÇÃO!\r\rTotal do item R$ ") + formatoValor(total)
                            + QStringLiteral(" acima do limite de R$ ") + formatoValor(limites.totalMaximo)
                            + QStringLiteral(" por item.\r\rPor favor, verifique pois o item não foi incluído na venda."),
                        QStringLiteral("Total Acima do Limite"), PromptIcon::Warning);
        return false;
    }
    return true;
}

bool EntradaProduto::armarTrocaPreco()
{
    if (sessao_.servicos().ctx.ConfigPDV.ALTERAR_UNITARIO) {
        sessao_.servicos().prompts.message(
            QStringLiteral("PDV já está configurado para permitir alteração do preço unitário."),
            QStringLiteral("Atenção"));
        return false;
    }
    // Stays armed until produtoEnter sends an item through the editors.
    trocaArmada_ = true;
    return true;
}

bool EntradaProduto::podeDescontoUnitario(Decimal unitarioEditor) const
{
    // A zero price in the editor rules out the unit-discount window.
    return !unitarioEditor.isZero() && alterarUnitario();
}

Decimal EntradaProduto::aplicarDescontoUnitario(Decimal precoProduto, Decimal percentual, Decimal novoPreco)
{
    // A non-positive new price changes nothing, and the current editor price is returned.
    if (!(novoPreco > Decimal()))
        return editores_.unitario;
    // The discount is not rounded here. Example: 15% of 20.00 gives 3.00. The item keeps 20.00
    // while the editor shows the new price.
    item_.descontoUnitario = percentual / Decimal::fromInt(100) * precoProduto;
    item_.unitario = precoProduto;
    descontoJanela_ = true;
    editores_.unitario = novoPreco;
    return novoPreco;
}

bool EntradaProduto::recusarDigitoUnitario()
{
    if (!item_.promocao || sessao_.servicos().ctx.ConfigPDV.ALTERAR_UNITARIO_PROD_PROMO)
        return false;
    sessao_.display().breve(QStringLiteral("PRODUTO EM PROMOÇÃO!"), Cor::Vermelho, IconeErro, 200);
    return true;
}

Decimal valorDoPercentual(Decimal percentual, Decimal preco)
{
    // Example: 12.5% of 19.99 is 2.49875, which rounds to 2.50.
    return (percentual / Decimal::fromInt(100) * preco).roundHalfUp(2);
}

Decimal percentualDoValor(Decimal valor, Decimal preco)
{
    // A zero price gives zero instead of dividing by zero.
    if (preco.isZero())
        return Decimal();
    // Example: 2.50 of 19.99 is 12.5063%, which rounds to 12.51.
    return (valor / preco * Decimal::fromInt(100)).roundHalfUp(2);
}

} // namespace valdoria::counter
