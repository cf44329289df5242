/*
 * Cancels sales at the checkout: one item of the open coupon, the whole open coupon, or a recorded
 * coupon (the latest of the day, or one given by code). CancelamentoVenda reads and changes the
 * sale through SessaoVenda (grid, state, display, services), talks to the fiscal device through
 * its Ecf calls and writes the local database. Other parts of the program are reached through the
 * optional GanchosCancelamento callbacks. An open pre-sale, service-order or fuelling-purge coupon
 * is first recorded by gravarCancelado in one transaction; a pre-sale or service-order record is
 * then cancelled as a closed coupon. Any other open coupon is cancelled on the device first and
 * then recorded as cancelled.
 */
#include "cancelamento.h"

#include "backoffice/reservas.h"

#include "counter/numeracaocupom.h"
#include "counter/valores.h"
#include "payments/cobrancatef.h"
#include "data/consulta.h"
#include "data/contexto.h"
#include "data/database.h"
#include "data/modulo.h"
#include "data/tributoaproximado.h"
#include "fiscal/ecf.h"
#include "fiscal/numeracao.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::counter {

namespace {

// The device answers with this text on success; any other answer is a message that is shown to the
// operator.
const QString Ok = QStringLiteral("OK");
// The idle prompt of the sale, put back when an item cancellation ends or fails.
const QString InformeProduto = QStringLiteral("INFORME O PRODUTO...");
// The prompt of the item panel, shown again after a failed lookup so the operator can type another
// number.
const QString CancelarItem = QStringLiteral("CANCELAR ITEM...");

// Item numbers in the grid and for the device have three digits: 7 becomes "007".
QString tres(int numero) { return fiscal::zerosEsquerda(QString::number(numero), 3); }

// HighPrecision keeps numeric columns from being read as double, so decimal amounts keep their
// exact digits.
QSqlQuery consulta(data::Database& db)
{
    QSqlQuery q(db.handle());
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    return q;
}

using data::executar;

// Decimal values are bound as text with four decimals, not as floating point.
QVariant dec(Decimal d) { return d.toString(4); }

// The first grid row of an item (not a discount or surcharge line), and whether another row
// carries the same number (its cancellation line).
struct Ocorrencias {
    int primeira = -1;
    bool repetida = false;
};

// Every row is scanned. The first matching row is the item itself. A second match can only be the
// cancellation line that Cancela_Item appends with the same number. Example: rows "001", "002",
// "001" looked up with "001" give primeira 0 and repetida true, so the item counts as already
// cancelled.
Ocorrencias procurar(const CupomGrid& grid, const QString& numero)
{
    Ocorrencias o;
    for (int i = 0; i < grid.rowCount(); ++i) {
        const LinhaCupom& l = grid.linha(i);
        if (l.detalhe || l.item != numero)
            continue;
        if (o.primeira < 0)
            o.primeira = i;
        else
            o.repetida = true;
    }
    return o;
}

} // namespace

// Each hook may be empty, and each use checks it first.
CancelamentoVenda::CancelamentoVenda(SessaoVenda& sessao, GanchosCancelamento ganchos)
    : sessao_(sessao), ganchos_(std::move(ganchos))
{
}

// The parts from which coupon and item codes are built: company CNPJ, current series, ECF document
// and ECF series.
fiscal::OrigemCodigo CancelamentoVenda::origem() const
{
    const ServicosVenda& s = sessao_.servicos();
    return {s.ctx.Empresa.CNPJ, s.numeracao.lerSerie(), s.ctx.DocumentoECF, s.ctx.SerieECF};
}

// With no open coupon it returns false and shows nothing. With zero items the operator is told and
// the panel stays closed.
bool CancelamentoVenda::abrirCancelaItem()
{
    if (!sessao_.estado().CupomAberto)
        return false;
    if (sessao_.estado().QuantidadeItens <= 0) {
        sessao_.display().Imprime_display(QStringLiteral("NÃO EXISTEM ITENS LANÇADOS!"), Cor::Vermelho, IconeErro);
        return false;
    }
    sessao_.display().Imprime_display(CancelarItem, Cor::Azul, IconeExcluir);
    return true;
}

BuscaItem CancelamentoVenda::localizarItem(const QString& numeroDigitado)
{
    BuscaItem b;
    // The typed text is trimmed and read as a number, so " 5" and "05" both become "005". Text
    // that is not a number reads as 0, giving "000".
    b.numero = tres(numeroDigitado.trimmed().toInt());
    const Ocorrencias o = procurar(sessao_.grid(), b.numero);
    LinhaMensagem& display = sessao_.display();
    // Both failures show the error, pause for 300 ms when the display can wait, and restore the
    // panel prompt. The result carries no row.
    if (o.primeira < 0 || o.repetida) {
        b.resultado = o.primeira < 0 ? BuscaItem::Resultado::NaoEncontrado : BuscaItem::Resultado::JaCancelado;
        display.Imprime_display(o.primeira < 0 ? QStringLiteral("ITEM NÃO ENCONTRADO!") : QStringLiteral("ITEM JÁ CANCELADO!"),
                                Cor::Vermelho, IconeErro);
        if (display.esperar)
            display.esperar(300);
        display.Imprime_display(CancelarItem, Cor::Azul, IconeExcluir);
        return b;
    }
    const LinhaCupom& l = sessao_.grid().linha(o.primeira);
    b.resultado = BuscaItem::Resultado::Encontrado;
    b.linha = o.primeira;
    // The confirmation shows the first 15 characters of the description plus quantity, unit price
    // and total, so the operator can check the line before giving the password.
    b.confirmacao = QStringLiteral("Cancelar: ") + b.numero + QLatin1Char(' ') + l.descricao.left(15) + QLatin1Char(' ')
        + formatoQuantidade(l.quantidade) + QStringLiteral(" x R$ ") + formatoValor(l.unitario) + QStringLiteral(" = R$ ")
        + formatoValor(l.total);
    display.Imprime_display(b.confirmacao, Cor::Branco, IconeExcluir);
    return b;
}

// The device cancels first. Grid, totals and tables change only when it answers OK and exactly one
// uncancelled item row has the number.
bool CancelamentoVenda::Cancela_Item(const QString& numeroTexto)
{
    ServicosVenda& s = sessao_.servicos();
    EstadoVenda& e = sessao_.estado();
    LinhaMensagem& display = sessao_.display();
    const int numero = numeroTexto.trimmed().toInt();
    const QString numero3 = tres(numero);

    const QString resposta = s.ecf.EcfCancelarItem(fiscal::EcfModelo, numero3);
    const Ocorrencias o = procurar(sessao_.grid(), numero3);
    // A device refusal wins over a grid failure in the message that is shown.
    if (resposta != Ok || o.primeira < 0 || o.repetida) {
        display.Imprime_display(resposta != Ok ? resposta : QStringLiteral("ITEM NÃO ENCONTRADO!"), Cor::Vermelho, IconeErro);
        if (display.esperar)
            display.esperar(100);
        display.Imprime_display(InformeProduto, Cor::Azul, IconeLivre);
        return false;
    }

    // The cancellation line is a copy of the item row, so it keeps the product, quantities and tax
    // data for the table row below.
    LinhaCupom cancelamento = sessao_.grid().linha(o.primeira);
    // Situation 1 marks the item as taken back. gravarCancelado writes it into the item's
    // CANCELADO column, and fecharAbastecimentos skips the row.
    sessao_.grid().definirSituacao(o.primeira, 1);
    e.QuantidadeItens -= 1;
    e.TotalCupom -= cancelamento.total;
    // The approximate taxes printed on the fiscal document must not count an item not sold.
    {
        // Each tax share is looked up by product code for the row total and taken out of the
        // running totals.
        data::TributoAproximado tributos(s.modulo.conexao());
        const QString produto = QString::number(cancelamento.codigoProduto);
        e.TributoNacional -= tributos.nacional(produto, cancelamento.total);
        e.TributoEstadual -= tributos.estadual(produto, cancelamento.total);
        e.TributoMunicipal -= tributos.municipal(produto, cancelamento.total);
    }

    // The copy gets Cancelado style, so gravarCancelado does not record it as an item. Its unit
    // discount and surcharge are cleared so it carries neither.
    cancelamento.texto = linhaCancelamento(numero, cancelamento.quantidade, cancelamento.unitario, cancelamento.total);
    cancelamento.estilo = EstiloLinha::Cancelado;
    cancelamento.situacao = 1;
    cancelamento.descontoUnitario.reset();
    cancelamento.acrescimoUnitario.reset();
    sessao_.grid().adicionar(cancelamento);

    data::Database& db = s.modulo.conexao();
    // The live temporary rows of this item are marked 3 before the cancellation row is added next
    // to them.
    data::executarSQLLocal(db, QStringLiteral("update cupom_item_temp set cancelado = 3 where item = ? and cancelado = 0"),
                           {numero}, s.prompts);

    // The cancellation row's code is the item code plus 'C'. Discount and surcharge are 0,
    // CANCELADO is 1, and text fields are cut to their column widths (5, 3, 5, 5, 10 and 20
    // characters).
    QSqlQuery ins = consulta(db);
    const bool gravado = executar(
        ins,
        QStringLiteral("INSERT INTO CUPOM_ITEM_TEMP (CODIGO, COD_CUPOM, ITEM, COD_PRODUTO, UNIDADE, QTDE, "
                       "VALOR_UNITARIO, VALOR_SUBTOTAL, VALOR_DESCONTO, VALOR_ACRESCIMO, VALOR_TOTAL, CST, ALIQUOTA, "
                       "CANCELADO, TAMANHO, COR, CODGRADE, CODBARRAS, COD_TOTALIZADOR) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, 1, ?, ?, ?, ?, ?)"),
        {fiscal::codigoCupomItem(origem(), e.NumeroCupom, numero) + QLatin1Char('C'), e.NumeroCupom, numero,
         cancelamento.codigoProduto, cancelamento.unidade.left(5), dec(cancelamento.quantidade),
         dec(cancelamento.unitario), dec(cancelamento.quantidade * cancelamento.unitario), dec(cancelamento.total),
         cancelamento.cst.left(3), dec(cancelamento.aliquota), cancelamento.tamanho.left(5), cancelamento.cor.left(5),
         cancelamento.codigoGrade.left(10), cancelamento.codigoDigitado.left(20),
         sessao_.codigoTotalizador(cancelamento.cst, cancelamento.aliquota)});
    // A failed insert is only reported. The grid and the totals already show the item as
    // cancelled.
    if (!gravado)
        s.prompts.message(QStringLiteral("Falha ao incluir produto no cupom\r\n") + ins.lastError().text(), QString(),
                          PromptIcon::Error);

    // The message uses four digits: item 7 shows as "ITEM 0007 CANCELADO!".
    display.Imprime_display(QStringLiteral("ITEM ") + fiscal::zerosEsquerda(QString::number(numero), 4)
                                + QStringLiteral(" CANCELADO!"),
                            Cor::Azul, IconeOk);
    if (display.esperar)
        display.esperar(200);
    display.Imprime_display(InformeProduto, Cor::Azul, IconeLivre);
    return true;
}

// With an open coupon nothing is read from the device.
bool CancelamentoVenda::prepararCancelarCupom()
{
    EstadoVenda& e = sessao_.estado();
    if (e.CupomAberto) {
        if (ganchos_.liberarMemoria)
            ganchos_.liberarMemoria();
        return true;
    }
    ServicosVenda& s = sessao_.servicos();
    const QString numero = s.ecf.EcfNumeroCupom(fiscal::EcfModelo);
    // An answer of 10 or more characters is taken as an error text from the device rather than a
    // coupon number.
    if (numero.size() >= 10) {
        sessao_.display().Imprime_display(numero, Cor::Vermelho, IconeErro);
        return false;
    }
    e.NumeroCupom = numero;
    // The memory hook runs on both paths that open the password panel.
    if (ganchos_.liberarMemoria)
        ganchos_.liberarMemoria();
    return true;
}

void CancelamentoVenda::cancelarCupomAutorizado()
{
    if (sessao_.estado().CupomAberto)
        Cancela_cupom_aberto();
    else
        Cancela_cupom_fechado();
}

// Example: "X" tries "XCANC1", then "XCANC2" if that row exists, and so on. A failed query also
// ends the loop, with the current candidate as the result. Any table name other than "cupom_item"
// searches cupom.
QString CancelamentoVenda::codigoCancelado(const QString& codigo, const QString& tabela)
{
    // Only two tables are ever asked; the name is never outside input.
    const QString sql = tabela == QLatin1String("cupom_item")
        ? QStringLiteral("select codigo from cupom_item where codigo = ?")
        : QStringLiteral("select codigo from cupom where codigo = ?");
    for (int n = 1;; ++n) {
        const QString candidato = codigo + QStringLiteral("CANC") + QString::number(n);
        QSqlQuery q = consulta(sessao_.servicos().modulo.conexao());
        if (!executar(q, sql, {candidato}) || !q.next())
            return candidato;
    }
}

// Inside the recording of the purge coupon: each fuelling it carries leaves the pending ones with
// it. Its volume was posted to the nozzle's meter when it was read, so nothing is posted here.
bool CancelamentoVenda::fecharAbastecimentos(QString* erro)
{
    // The sale's own fuelling comes first when its code is positive. Then each live Item row adds
    // its fuelling code if above zero and not yet listed.
    std::vector<int> codigos;
    if (sessao_.estado().CodigoAbastecimentoVenda > 0)
        codigos.push_back(sessao_.estado().CodigoAbastecimentoVenda);
    const CupomGrid& grid = sessao_.grid();
    for (int i = 0; i < grid.rowCount(); ++i) {
        const LinhaCupom& l = grid.linha(i);
        if (!l.detalhe && l.estilo == EstiloLinha::Item && l.situacao == 0 && l.codigoAbastecimento.toInt() > 0
            && std::find(codigos.begin(), codigos.end(), l.codigoAbastecimento.toInt()) == codigos.end())
            codigos.push_back(l.codigoAbastecimento.toInt());
    }
    // With no fuelling the hook is not called, so the fuelling timer is never paused for nothing.
    if (codigos.empty())
        return true;
    // The timer is paused for all updates and resumed after them, even when one fails.
    if (ganchos_.pausarAbastecimento)
        ganchos_.pausarAbastecimento(true);
    bool ok = true;
    for (int codigo : codigos) {
        QSqlQuery q = consulta(sessao_.servicos().modulo.conexao());
        // Only fuellings still at situation 0 move to 1, so one closed earlier is left alone. The
        // first failing update stops the loop and hands its error text back.
        q.prepare(QStringLiteral("update posto_abastecimento set situacao = 1 where codigo = ? and situacao = 0"));
        q.addBindValue(codigo);
        if (!q.exec()) {
            if (erro)
                *erro = q.lastError().text();
            ok = false;
            break;
        }
    }
    if (ganchos_.pausarAbastecimento)
        ganchos_.pausarAbastecimento(false);
    return ok;
}

std::optional<CancelamentoVenda::NFCeDoCupom> CancelamentoVenda::nfceDoCupomAberto()
{
    // A failure after the issue (recording, printing, a crash) leaves the coupon open with its
    // NFC-e stored under the open coupon's key and no sale recorded for it.
    QSqlQuery q = consulta(sessao_.servicos().modulo.conexao());
    // The newest NFCE row (highest CODIGO) for the open coupon's key that no CUPOM row claims yet.
    // No match or a failed query gives no document.
    if (!executar(q,
                  QStringLiteral("select CODIGO, NUMERO from NFCE where CD_VENDA = ? and not exists "
                                 "(select 1 from CUPOM c where c.CODIGO = NFCE.CODIGO_CUPOM) order by CODIGO desc"),
                  {sessao_.chaveCupomAberto()})
        || !q.next())
        return std::nullopt;
    return NFCeDoCupom{q.value(0).toString().trimmed(), q.value(1).toString().trimmed()};
}

// Moves the open coupon from the temporary tables to CUPOM / CUPOM_ITEM as one unit of work:
// either the coupon is recorded and the temporary rows are gone, or nothing changed and the
// coupon is still open. The record takes a number no other coupon has: the number of the NFC-e
// already issued for it, or else the next free non-fiscal number (a fiscal number without a
// document would leave a gap in the NFC-e series).
std::optional<CancelamentoVenda::CupomGravado> CancelamentoVenda::gravarCancelado(bool cancelado)
{
    ServicosVenda& s = sessao_.servicos();
    EstadoVenda& e = sessao_.estado();
    data::Database& db = s.modulo.conexao();
    data::Procedimentos sp = s.modulo.procedimentos();
    const fiscal::OrigemCodigo o = origem();
    // Kept because e.NumeroCupom is replaced by the record number before the insert; falhou puts
    // it back so the coupon stays open under its old number.
    const QString numeroAberto = e.NumeroCupom;

    CupomGravado g;
    g.nfce = nfceDoCupomAberto();
    std::optional<NumeroNaoFiscal> naoFiscal;
    QString numero;
    if (g.nfce) {
        numero = g.nfce->numero;
    } else {
        // The free non-fiscal number is taken before the transaction starts. Without one nothing
        // is written at all.
        naoFiscal = numeroNaoFiscalLivre(s, o);
        if (!naoFiscal)
            return std::nullopt;
        numero = naoFiscal->cupom;
    }
    g.codigo = codigoCancelado(fiscal::codigoCupom(o, numero), QStringLiteral("cupom"));
    // The suffix of the record code, for example "CANC2", is reused for every item code when the
    // whole coupon is cancelled.
    const QString sufixo = g.codigo.mid(g.codigo.lastIndexOf(QStringLiteral("CANC")));

    // Every later failure goes through falhou: it rolls the transaction back, shows the error and
    // restores the open number.
    data::Transaction t(db);
    auto falhou = [&](const QString& erro) -> std::optional<CupomGravado> {
        t.rollback();
        s.prompts.message(erro, QStringLiteral("Erro"), PromptIcon::Error);
        e.NumeroCupom = numeroAberto;
        return std::nullopt;
    };
    // Ends the open coupon: its CUPOM_TEMP row and all of its CUPOM_ITEM_TEMP rows.
    data::ResultadoSP r = sp.spCupom_Temp_delete();
    if (!r.ok())
        return falhou(r.erro);
    if (const QString erroOrigem = backoffice::apagarOrigem(db); !erroOrigem.isEmpty())
        return falhou(erroOrigem);

    e.NumeroCupom = numero;

    data::CupomInsert c;
    c.CODIGO = g.codigo;
    c.NUMERO = e.NumeroCupom;
    c.ECF = s.ctx.DocumentoECF;
    c.DATA = sessao_.ganchos().agora().date();
    c.HORA = e.HoraCupom;
    c.QTDE_ITEM = e.QuantidadeItens;
    // Product, total and paid value are all the coupon total.
    c.VALOR_PRODUTO = c.VALOR_TOTAL = c.VALOR_PAGO = e.TotalCupom;
    c.VALOR_DESCONTO = e.DescontoCupom;
    c.VALOR_ACRESCIMO = e.AcrescimoCupom;
    // The client of the origin document takes precedence over the consumer typed at the checkout.
    const QString cliente = !e.CodigoClienteOrigem.isEmpty() ? e.CodigoClienteOrigem : e.Consumidor.codigo;
    c.COD_CLIENTE = data::codigoCliente(cliente);
    c.CANCELADO = cancelado ? 1 : 0;
    c.CPF_CONSUMIDOR = e.Consumidor.cpf;
    c.NOME_CONSUMIDOR = e.Consumidor.nome.left(40);
    c.COD_CAIXA = s.ctx.OperadorCodigo;
    c.ECF_CAIXA = s.ctx.SerieECF.left(3);
    c.SERIE_CUPOM = s.numeracao.lerSerie().toInt();
    c.NUMERO_FISCAL = e.NumeroCupom;
    // FISCAL is 1 only when an issued NFC-e gave the number.
    c.FISCAL = g.nfce ? 1 : 0;
    r = sp.spCupom(c);
    if (!r.ok())
        return falhou(r.erro);

    // Fuellings are closed only for a record kept as a sale. A failure there rolls the coupon
    // record back too.
    if (QString erro; !cancelado && !fecharAbastecimentos(&erro))
        return falhou(erro);

    const CupomGrid& grid = sessao_.grid();
    // Only Item-style rows are recorded; detail lines and appended cancellation lines are skipped.
    // For a cancelled coupon every item is marked 1 and its code gets the record's suffix.
    // Otherwise each item takes its own first free CANC code and keeps its situation, so items
    // taken back stay marked.
    for (int i = 0; i < grid.rowCount(); ++i) {
        const LinhaCupom& l = grid.linha(i);
        if (l.detalhe || l.estilo != EstiloLinha::Item)
            continue;
        const int item = l.item.toInt();
        const QString codigoItem = fiscal::codigoCupomItem(o, numero, item);
        data::CupomItemInsert it;
        it.CODIGO = cancelado ? codigoItem + sufixo : codigoCancelado(codigoItem, QStringLiteral("cupom_item"));
        // -1 in this column means the item came from no fuelling.
        it.COD_POSTO_ABASTECIMENTO = l.codigoAbastecimento.isEmpty() ? -1 : l.codigoAbastecimento.toInt();
        it.COD_CUPOM = g.codigo;
        it.ITEM = item;
        it.COD_PRODUTO = l.codigoProduto;
        it.UNIDADE = l.unidade;
        it.QTDE = l.quantidade;
        it.VALOR_UNITARIO = l.unitario;
        it.VALOR_SUBTOTAL = l.quantidade * l.unitario;
        it.VALOR_DESCONTO = l.descontoUnitario.value_or(Decimal());
        it.VALOR_ACRESCIMO = l.acrescimoUnitario.value_or(Decimal());
        it.VALOR_TOTAL = l.total;
        it.CST = l.cst;
        it.ALIQUOTA = l.aliquota;
        it.CANCELADO = cancelado ? 1 : l.situacao;
        it.COD_TOTALIZADOR = sessao_.codigoTotalizador(l.cst, l.aliquota);
        it.TAMANHO = l.tamanho;
        it.COR = l.cor;
        it.CODGRADE = l.codigoGrade;
        it.CODBARRAS = l.codigoDigitado;
        r = sp.spCupom_Item(it);
        if (!r.ok())
            return falhou(r.erro);
    }

    // A kept record gets one cash payment row for the whole total, unless a row with that code
    // already exists.
    if (!cancelado) {
        const QString codigoForma = fiscal::codigoNaoFiscalItem(o, numero, 1) + QStringLiteral("CANC");
        QSqlQuery q = consulta(db);
        const bool existe = executar(q, QStringLiteral("SELECT COUNT(*) FROM CUPOM_FORMA WHERE CODIGO = ?"), {codigoForma})
            && q.next() && q.value(0).toInt() > 0;
        if (!existe) {
            data::CupomFormaInsert f;
            f.CODIGO = codigoForma;
            f.COD_CUPOM = g.codigo;
            f.FORMA = QStringLiteral("DINHEIRO");
            f.VALOR = e.TotalCupom;
            f.PRESTACAO = 1;
            f.TIPO = QStringLiteral("CUPOM FISCAL");
            sp.spCupom_Forma(f);   // a payment row that cannot be written is not worth losing the coupon
        }
    }
    // The issued document now belongs to this record: its cancellation finds it by the coupon.
    if (g.nfce) {
        QSqlQuery u = consulta(db);
        // If the document cannot be relinked, everything is rolled back and the coupon stays open.
        if (!executar(u, QStringLiteral("update NFCE set CODIGO_CUPOM = ? where CODIGO = ?"), {g.codigo, g.nfce->codigo}))
            return falhou(u.lastError().text());
    }
    if (!t.commit())
        return falhou(t.error());
    // The non-fiscal counter advances only after the commit. Its failure is only a warning,
    // because the coupon is already recorded.
    if (naoFiscal) {
        QString erroNumero;
        if (!s.numeracao.incrementarNumeroNaoFiscal(&erroNumero))
            s.prompts.message(QStringLiteral("O cupom foi cancelado, mas o número do próximo cupom não foi salvo.\r\n")
                                  + erroNumero,
                              QStringLiteral("Aviso"), PromptIcon::Warning);
    }
    return g;
}

void CancelamentoVenda::cancelarNFCeEmitida(const CupomGravado& g)
{
    // The sale no longer exists, so its document must not stay valid at the authority.
    ServicosVenda& s = sessao_.servicos();
    // The device is told which coupon to cancel and that no sale is open, before the cancel call.
    s.estadoEcf.ultimoCupom = g.codigo;
    s.estadoEcf.vendaAberta = false;
    const QString resposta = s.ecf.EcfCancelarCupom(fiscal::EcfModelo);
    // On OK the record gets ex = 2. Otherwise the operator is warned that the document still
    // stands.
    if (resposta == Ok) {
        data::executarSQLLocal(s.modulo.conexao(), QStringLiteral("update cupom set ex = 2 where codigo = ?"),
                               {g.codigo}, s.prompts);
        return;
    }
    s.prompts.message(QStringLiteral("A venda foi cancelada, mas a NFC-e ") + g.nfce->numero
                          + QStringLiteral(" emitida para ela continua AUTORIZADA na SEFAZ.\r\n")
                          + QStringLiteral("Cancele esta NFC-e no gerenciamento de NFC-e; até lá o aviso fica na barra de status."),
                      QStringLiteral("Atenção"), PromptIcon::Warning);
}

// Approved card charges of the coupon are money the customer has paid: giving the coupon up keeps
// them for reversal, and the operator is told which ones before going on.
bool CancelamentoVenda::confirmarCobrancasAprovadas()
{
    ServicosVenda& s = sessao_.servicos();
    // Charges are looked up by the open coupon's number. With none, the cancellation goes on
    // without a question.
    const auto cobrancas = payments::cobrancasRecebidas(s.modulo.conexao(), sessao_.numeroCupomAberto());
    if (cobrancas.empty())
        return true;
    QString texto = QStringLiteral("Este cupom tem cobranças TEF aprovadas, que ficarão registradas para estorno:\r\n");
    for (const payments::CobrancaTEF& c : cobrancas)
        texto += QStringLiteral("\r\nNSU %1 - R$ %2 - %3").arg(c.nsu, c.valor.toBrazilian(2), c.formaPgto);
    texto += QStringLiteral("\r\n\r\nDeseja cancelar o cupom mesmo assim?");
    // The operator's answer is the result; no stops the cancellation before anything changes.
    return s.prompts.question(texto, QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
}

void CancelamentoVenda::Cancela_cupom_aberto()
{
    ServicosVenda& s = sessao_.servicos();
    EstadoVenda& e = sessao_.estado();
    LinhaMensagem& display = sessao_.display();
    if (!confirmarCobrancasAprovadas())
        return;
    display.Imprime_display(QStringLiteral("Aguarde! Cancelando cupom ") + e.NumeroCupom + QLatin1Char('!'), Cor::Amarelo,
                            IconeAviso);

    // These coupons are first recorded as not cancelled, so fuellings close and items keep their
    // own situation. A pre-sale or service order then cancels that record as a closed coupon. A
    // purge stays recorded as a sale, and only the grand total is checked.
    if (e.VendaPreVenda || e.VendaOrdemServico || e.PurgaAbastecimento) {
        const auto gravado = gravarCancelado(false);
        // A failed recording was already reported and rolled back, so the coupon stays open.
        if (!gravado)
            return;
        if (e.VendaPreVenda || e.VendaOrdemServico) {
            // The coupon just written, not whichever coupon of the day is the latest.
            Cancela_cupom_fechado(gravado->codigo);
            // The order is marked cancelled while its origin still names it.
            if (e.VendaOrdemServico) {
                if (ganchos_.cancelarOrdemServico)
                    ganchos_.cancelarOrdemServico();
                // The flag is cleared only after the hook has run.
                e.VendaOrdemServico = false;
            }
            liberarOrigem();
            e.VendaPreVenda = false;
        } else {
            verificarGrandeTotal();
        }
        e.CupomAberto = false;
        s.estadoEcf.vendaAberta = false;
        sessao_.Limpa_controles();
        return;
    }

    // Here the device cancels first. A refusal is shown briefly, and the coupon stays open with
    // nothing recorded.
    const QString resposta = s.ecf.EcfCancelarCupom(fiscal::EcfModelo);
    if (resposta != Ok) {
        display.breve(resposta, Cor::Vermelho, IconeErro, 100);
        return;
    }
    // Recorded with every item marked cancelled.
    const auto gravado = gravarCancelado(true);
    if (!gravado)
        return;
    // A table given up goes back to the list untouched, for any checkout.
    liberarOrigem();
    e.VendaMesa = false;
    e.CupomAberto = false;
    s.estadoEcf.vendaAberta = false;
    sessao_.Limpa_controles();
    // The NFC-e is cancelled after the sale controls are cleared, using the record code just
    // written.
    if (gravado->nfce)
        cancelarNFCeEmitida(*gravado);
    verificarGrandeTotal();
    if (s.ctx.ConfigPDV.RAMO_ATIVIDADE == 4) {
        e.CodigoAbastecimentoVenda = 0;
        if (ganchos_.mostrarPainelAbastecimento)
            ganchos_.mostrarPainelAbastecimento();
    }
}

void CancelamentoVenda::liberarOrigem()
{
    // The document goes back to the list for any checkout. A server out of reach keeps the claim
    // until this checkout starts again and releases its leftovers.
    EstadoVenda& e = sessao_.estado();
    if (!e.Origem)
        return;
    ServicosVenda& s = sessao_.servicos();
    // The release goes through the server connection under this checkout's series. Origem is
    // cleared after the call, so a second call does nothing.
    backoffice::Reservas(s.modulo.Conexao_Servidor(), s.ctx.SerieECF).liberar(e.Origem->tabela(), e.Origem->chave);
    e.Origem.reset();
}

void CancelamentoVenda::Cancela_cupom_fechado(const QString& codigoCupom)
{
    ServicosVenda& s = sessao_.servicos();
    EstadoVenda& e = sessao_.estado();
    LinhaMensagem& display = sessao_.display();
    auto esperar = [&](int ms) {
        if (display.esperar)
            display.esperar(ms);
    };

    QSqlQuery q = consulta(s.modulo.conexao());
    // Without a code, the latest row of today by time is taken. With a code, only that row is
    // taken.
    const bool achou = codigoCupom.isEmpty()
        ? executar(q,
                   QStringLiteral("select first 1 numero, codigo, cancelado, ex, ecf, hora from cupom "
                                  "where data = ? order by hora desc"),
                   {sessao_.ganchos().agora().date()})
        : executar(q, QStringLiteral("select numero, codigo, cancelado, ex, ecf, hora from cupom where codigo = ?"),
                   {codigoCupom});
    if (!achou || !q.next()) {
        display.Imprime_display(QStringLiteral("Cupom não encontrado!"), Cor::Vermelho, IconeErro);
        esperar(300);
        return;
    }
    // The found number replaces the state's number, so the messages and the device work on this
    // coupon.
    e.NumeroCupom = q.value(0).toString().trimmed();
    const QString codigo = q.value(1).toString().trimmed();
    const int cancelado = q.value(2).toInt();
    const QString ecf = q.value(4).toString().trimmed();

    // A coupon already cancelled is reported on the display and in a dialog, and then the idle
    // text comes back.
    if (cancelado == 1) {
        display.Imprime_display(QStringLiteral("Cupom já foi cancelado ") + e.NumeroCupom + QLatin1Char('!'), Cor::Amarelo,
                                IconeAviso);
        s.prompts.message(QStringLiteral("Cupom já foi cancelado!"), QStringLiteral("Erro"), PromptIcon::Error);
        esperar(300);
        display.Imprime_display(QStringLiteral("C A I X A    L I V R E"), Cor::Azul, IconeLivre);
        return;
    }

    display.Imprime_display(QStringLiteral("Aguarde! Cancelando cupom ") + e.NumeroCupom + QLatin1Char('!'), Cor::Amarelo,
                            IconeAviso);
    esperar(300);
    QString resposta;
    // A missing hook counts as not cancelled. Only "CANCELADO" from the hook is taken as success.
    if (ecf == QLatin1String("SAT")) {
        resposta = ganchos_.cancelarDocumentoFiscal ? ganchos_.cancelarDocumentoFiscal(codigo) : QStringLiteral("NAO CANCELADO");
        if (resposta == QLatin1String("CANCELADO"))
            resposta = Ok;
    } else if (e.NumeroCupom.endsWith(QLatin1Char('N'))) {
        resposta = Ok;
    } else {
        // Before the device call, it is told the coupon code and whether a sale is still open.
        s.estadoEcf.ultimoCupom = codigo;
        s.estadoEcf.vendaAberta = e.CupomAberto;
        resposta = s.ecf.EcfCancelarCupom(fiscal::EcfModelo);
    }

    if (resposta != Ok) {
        display.breve(resposta, Cor::Vermelho, IconeErro, 100);
    } else {
        data::Database& db = s.modulo.conexao();
        // The coupon and all its items are marked cancelled, and the coupon gets ex = 2.
        data::executarSQLLocal(db, QStringLiteral("update cupom set cancelado = 1, ex = 2 where codigo = ?"), {codigo},
                               s.prompts);
        data::executarSQLLocal(db, QStringLiteral("update cupom_item set cancelado = 1 where cod_cupom = ?"), {codigo},
                               s.prompts);
        e.CupomAberto = false;
        s.estadoEcf.vendaAberta = false;
        sessao_.Limpa_controles();
    }
    // The grand total is checked whether or not the cancellation succeeded.
    verificarGrandeTotal();
}

void CancelamentoVenda::verificarGrandeTotal()
{
    ServicosVenda& s = sessao_.servicos();
    for (;;) {
        // Only the answer "ERRO" counts as a failure. The operator decides whether to ask again,
        // so the loop ends on any other answer or on a no.
        const QString resposta = s.ecf.EcfGrandeTotal(fiscal::EcfModelo);
        if (resposta != QLatin1String("ERRO"))
            return;
        if (!s.prompts.question(QStringLiteral("Erro ao verificar totalizador do ECF!\rMensagem: ") + resposta
                                    + QStringLiteral("\rDeseja tentar outra vez?"),
                                QStringLiteral("Erro"), PromptIcon::Error))
            return;
    }
}

} // namespace valdoria::counter
