/*
 * Turns a pending fuelling into a coupon item. registrar reads the fuelling with its product data
 * and makes sure a coupon is open. It then builds the item, applies the customer's price when one
 * differs from the product's, and registers the item. Only then does it record the fuelling's code
 * in the session state.
 */
#include "fuel/vendaabastecimento.h"

#include "counter/itemimportado.h"
#include "counter/precos.h"
#include "counter/sessaovenda.h"
#include "data/consulta.h"
#include "data/database.h"
#include "data/modulo.h"

#include <QSqlQuery>

namespace valdoria::fuel {

bool VendaAbastecimento::registrar(int codigo)
{
    namespace Cor = counter::Cor;
    counter::LinhaMensagem& display = sessao_.display();
    display.Imprime_display(QStringLiteral("Iniciando impressão do Abastecimento!"), Cor::Azul, counter::IconeInformacao);
    data::Database& db = sessao_.servicos().modulo.conexao();
    QSqlQuery q(db.handle());
    // situacao = 0 limits the query to pending fuellings, so a fuelling that was already sold or
    // no longer exists shows the message below.
    q.prepare(QStringLiteral("select posto_abastecimento.*, estoque.nome produto, "
                             "estoque.unidade, estoque.cst, estoque.aliquota, estoque.cod_barra "
                             "from posto_abastecimento, estoque "
                             "where posto_abastecimento.cod_produto = estoque.codigo "
                             "and posto_abastecimento.situacao = 0 and posto_abastecimento.codigo = ?"));
    q.addBindValue(codigo);
    if (!q.exec() || !q.next()) {
        display.Imprime_display(QStringLiteral("Abastecimento não está mais pendente!"), Cor::Vermelho, counter::IconeErro);
        return false;
    }
    // This is checked only after the fuelling is found, so a code that is no longer pending never
    // opens a coupon.
    if (!sessao_.garantirCupomAberto())
        return false;

    auto t = [&](const char* c) { return q.value(QLatin1String(c)).toString().trimmed(); };
    counter::ItemImportado item;
    item.descricao = t("PRODUTO");
    item.unidade = t("UNIDADE");
    item.cst = t("CST");
    item.aliquota = data::decimalDe(q.value(QStringLiteral("ALIQUOTA")));
    item.codigoProduto = q.value(QStringLiteral("COD_PRODUTO")).toInt();
    // With no barcode, the product code is used as the typed code.
    item.codigoDigitado = t("COD_BARRA").isEmpty() ? QString::number(item.codigoProduto) : t("COD_BARRA");
    item.quantidade = data::decimalDe(q.value(QStringLiteral("QTDE")));
    item.unitario = item.unitarioPadrao = data::decimalDe(q.value(QStringLiteral("UNITARIO")));
    // The pump's amount may carry thousandths; the coupon's item is in cents.
    item.total = data::decimalDe(q.value(QStringLiteral("TOTAL"))).roundHalfUp(2);
    item.codigoAbastecimento = codigo;

    bool ok = false;
    const int cliente = sessao_.estado().Consumidor.codigo.toInt(&ok);
    // A consumer code that does not parse or is not positive keeps the fuelling's own price.
    if (ok && cliente > 0) {
        counter::RegrasPreco precos(db);
        const counter::PrecoClienteResultado p = precos.PrecoCliente(cliente, item.codigoProduto);
        // Any answer other than the default text replaces the unit price and recomputes the total:
        // 10,000 litres at 5,499 give 54,99.
        if (p.texto != QLatin1String("Preço = Padrão do cadastro de produtos")) {
            item.unitario = p.preco;
            item.total = (item.quantidade * p.preco).roundHalfUp(2);
        }
    }
    if (!sessao_.Registra_Item(item))
        return false;
    // This is set only after Registra_Item succeeds, so a refused item leaves no fuelling code in
    // the state.
    sessao_.estado().CodigoAbastecimentoVenda = codigo;
    return true;
}

} // namespace valdoria::fuel
