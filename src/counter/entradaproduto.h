#pragma once

#include "counter/itemimportado.h"
#include "counter/localizador.h"
#include "counter/precos.h"

#include <optional>

namespace valdoria::counter {

class SessaoVenda;

// Which editor of the item is to get the focus.
enum class FocoEntrada { Produto, Quantidade, Unitario, Total };

// How a changed unit price is booked ("Unitário (Alterado)").
enum class EscolhaUnitario { DescontoAcrescimo = 0, ValorFixo = 1 };

// The item editors as the entry leaves them for the screen.
struct EditoresItem {
    Decimal quantidade;
    Decimal unitario;
    Decimal total;
    bool quantidadeEditavel = false;
    bool unitarioEditavel = false;
    bool totalEditavel = false;
    FocoEntrada foco = FocoEntrada::Produto;
};

// What leaving the quantity or unit-price editor gives back.
struct SaidaEditor {
    Decimal unitario;          // the standard price again when the supervisor refused
    Decimal total;
    bool mostrarEscolha = false;
};

// The product field and the item editors: from the text typed to the registered item.
class EntradaProduto {
public:
    enum class Resultado { Ignorado, Vazio, Recusado, Editando, Registrado };

    EntradaProduto(SessaoVenda& sessao, lookups::CatalogoProdutos& catalogo);

    // Enter in the product field.
    Resultado produtoEnter(const QString& texto);

    // Leaving the quantity or unit-price editor.
    SaidaEditor sairEditor(Decimal quantidade, Decimal unitario);
    // Enter in the item total editor: the item is registered from the editors.
    bool confirmar(Decimal quantidade, Decimal unitario, Decimal total, EscolhaUnitario escolha);

    // "Trocar Preço Unitário": false (operator told) when the terminal already allows it.
    bool armarTrocaPreco();
    bool trocaPrecoArmada() const { return trocaArmada_; }
    // Alterar unitário in force for the item being entered.
    bool alterarUnitario() const;

    // "Desconto Unitário": the product's price and the new price typed in the window.
    bool podeDescontoUnitario(Decimal unitarioEditor) const;
    Decimal aplicarDescontoUnitario(Decimal precoProduto, Decimal percentual, Decimal novoPreco);

    // A digit typed into the unit price of a product on promotion: true (operator told) when refused.
    bool recusarDigitoUnitario();

    const EditoresItem& editores() const { return editores_; }
    const ItemImportado& item() const { return item_; }
    const std::optional<LimitesPreco>& limites() const { return limites_; }
    const QString& textoPrecoCliente() const { return textoPrecoCliente_; }
    bool ocupado() const { return ocupado_; }

private:
    // The operator is told why; nothing reaches the coupon.
    void recusarQuantidade(const QString& digitado);
    bool dentroDosLimites(Decimal quantidade, Decimal total);

    SessaoVenda& sessao_;
    lookups::CatalogoProdutos& catalogo_;
    LocalizadorProduto localizador_;
    RegrasPreco precos_;
    ItemImportado item_;
    EditoresItem editores_;
    std::optional<LimitesPreco> limites_;
    QString textoPrecoCliente_;
    bool ocupado_ = false;
    bool trocaArmada_ = false;      // "*" shown: the next item may get another unit price
    bool trocaEmUso_ = false;       // the armed change is being used by the item on the editors
    bool variacaoAutorizada_ = false;
    bool descontoJanela_ = false;   // the unit-discount window was used for this item
};

// Percentage discount panel: amount from a percentage and back, both rounded half up.
Decimal valorDoPercentual(Decimal percentual, Decimal preco);
Decimal percentualDoValor(Decimal valor, Decimal preco);

} // namespace valdoria::counter
