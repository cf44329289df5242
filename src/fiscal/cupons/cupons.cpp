/*
 * Lists sale coupons of the local database, cancels a listed coupon, and rebuilds NFC-e requests
 * from stored coupons so they can be sent. ListaCupons runs fixed queries through listar, which
 * maps each row with lerLinha. CancelamentoCupomListado checks the selection, the open coupon, the
 * stored row and its year, asks for authorization, cancels the fiscal document through its
 * collaborator, then marks the coupon and its items cancelled in one transaction. pedidoDoCupom
 * reads CUPOM, CUPOM_ITEM, CUPOM_FORMA and CUPOM_CONSUMIDOR into a PedidoNFCe marked as a reissue,
 * and EnvioPendentes passes that to the emitting collaborator for one coupon or a whole list.
 */
#include "fiscal/cupons/cupons.h"

#include "data/consulta.h"
#include "data/database.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace valdoria::fiscal::cupons {

namespace {

using data::decimalDe;

CupomListado lerLinha(const QSqlQuery& q)
{
    const QSqlRecord r = q.record();
    // A missing column gives empty text or 0, so queries that do not select MOTORISTA or
    // NUMERO_FISCAL still map.
    auto texto = [&](const char* nome) {
        const int i = r.indexOf(QLatin1String(nome));
        return i < 0 ? QString() : q.value(i).toString().trimmed();
    };
    auto inteiro = [&](const char* nome) {
        const int i = r.indexOf(QLatin1String(nome));
        return i < 0 ? 0 : q.value(i).toInt();
    };
    CupomListado c;
    c.codigo = texto("CODIGO");
    c.numero = texto("NUMERO");
    // DATA, HORA and VALOR_TOTAL are read without that guard, so every query passed to listar must
    // select them.
    c.data = q.value(r.indexOf(QStringLiteral("DATA"))).toDate();
    c.hora = q.value(r.indexOf(QStringLiteral("HORA"))).toTime();
    c.consumidor = texto("CONSUMIDOR");
    c.motorista = texto("MOTORISTA");
    c.valorTotal = decimalDe(q.value(r.indexOf(QStringLiteral("VALOR_TOTAL"))));
    // Only the value 1 counts as cancelled.
    c.cancelado = inteiro("CANCELADO") == 1;
    c.ecf = texto("ECF");
    c.numeroFiscal = texto("NUMERO_FISCAL");
    c.fiscal = inteiro("FISCAL");
    c.ex = inteiro("EX");
    return c;
}

// A failing query returns its error text and no rows; otherwise rows keep the order the SQL gives.
Resultado<std::vector<CupomListado>> listar(data::Database& local, const QString& sql, const QVariantList& p)
{
    QSqlQuery q(local.handle());
    QString erro;
    if (!data::executar(q, sql, p, &erro))
        return Resultado<std::vector<CupomListado>>::falha(erro);
    std::vector<CupomListado> linhas;
    while (q.next())
        linhas.push_back(lerLinha(q));
    return Resultado<std::vector<CupomListado>>::ok(std::move(linhas));
}

// Both sides are trimmed and compared ignoring case, so " Visa " matches "VISA".
bool naLista(const QString& forma, const QStringList& lista)
{
    for (const QString& f : lista)
        if (f.trimmed().compare(forma.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

Resultado<std::vector<CupomListado>> ListaCupons::doDia(const QDate& dia, const QString& ecf) const
{
    // Besides this register's coupons of the day, the day's coupons recorded under ECF 'SAT' are
    // listed too; the bound values follow the placeholders, day first.
    return listar(local_,
                  QStringLiteral("select cupom.*, cupom_consumidor.nome consumidor, cupom_consumidor.motorista motorista from cupom\n"
                                 "left outer join cupom_consumidor on cupom_consumidor.codigo = cupom.codigo\n"
                                 "where cupom.data = ? and (cupom.ecf = ? OR cupom.ecf = 'SAT') order by cupom.data, cupom.hora"),
                  {dia, ecf});
}

Resultado<std::vector<CupomListado>> ListaCupons::travados() const
{
    // No ordering is asked for, so rows come in whatever order the database returns.
    return listar(local_,
                  QStringLiteral("SELECT CUPOM.*, CUPOM_CONSUMIDOR.NOME CONSUMIDOR FROM CUPOM\n"
                                 "LEFT OUTER JOIN CUPOM_CONSUMIDOR ON CUPOM_CONSUMIDOR.CODIGO = CUPOM.CODIGO\n"
                                 "WHERE CUPOM.EX = 3"),
                  {});
}

bool ListaCupons::existemTravados() const
{
    // Asked every ten seconds for the whole run: one row through the EX index is enough.
    QSqlQuery q(local_.handle());
    // A query error gives false, the same as no such coupon.
    return data::executar(q, QStringLiteral("select first 1 CODIGO from CUPOM where EX = 3"), {}) && q.next();
}

Resultado<std::vector<CupomListado>> ListaCupons::pendentes(const QDate& inicio, const QDate& fim) const
{
    // Both dates are inclusive, and only coupons with FISCAL 0 that are not cancelled are listed.
    return listar(local_,
                  QStringLiteral("SELECT CUPOM.*, CUPOM_CONSUMIDOR.NOME CONSUMIDOR FROM CUPOM\n"
                                 "LEFT OUTER JOIN CUPOM_CONSUMIDOR ON CUPOM_CONSUMIDOR.CODIGO = CUPOM.CODIGO\n"
                                 "WHERE ((CUPOM.FISCAL = 0) AND (CUPOM.CANCELADO = 0))\n"
                                 "AND ((CUPOM.DATA >= ?) AND (CUPOM.DATA <= ?)) ORDER BY CUPOM.DATA, CUPOM.HORA"),
                  {inicio, fim});
}

CancelamentoCupomListado::CancelamentoCupomListado(Colaboradores c) : c_(std::move(c))
{
    // Checked in debug builds only; the calls below use these collaborators without testing them.
    Q_ASSERT(c_.cancelarDocumentoFiscal && c_.autorizar && c_.cupomAberto);
}

bool CancelamentoCupomListado::cancelar(const CupomListado* selecionado)
{
    Prompts& prompts = c_.prompts;
    // A missing selection or one without a code is refused before anything is read.
    if (!selecionado || selecionado->codigo.isEmpty()) {
        prompts.message(TituloSelecione, QStringLiteral("Erro"), PromptIcon::Error);
        return false;
    }
    // The counter's open coupon owns the fiscal layer until it is finished or cancelled.
    if (c_.cupomAberto()) {
        prompts.message(QStringLiteral("Existe um cupom aberto no caixa!\rFinalize ou cancele a venda antes de cancelar "
                                       "outro cupom."),
                        QStringLiteral("Aviso"), PromptIcon::Warning);
        return false;
    }
    // The row's own coupon, by its code: another coupon may carry the same number.
    QSqlQuery q(c_.local.handle());
    QString erro;
    // The state is read again from the database, so a listing that has since changed cannot cancel
    // a coupon twice.
    if (!data::executar(q, QStringLiteral("select codigo, numero, cancelado, ex, data from cupom where codigo = ?"),
                        {selecionado->codigo}, &erro)) {
        prompts.message(erro, QStringLiteral("Erro"), PromptIcon::Error);
        return false;
    }
    const QString aspas = QStringLiteral("\"") + selecionado->numero + QStringLiteral("\"");
    if (!q.next()) {
        prompts.message(QStringLiteral("Cupom número ") + aspas + QStringLiteral(" não encontrado!"), QStringLiteral("Aviso"),
                        PromptIcon::Warning);
        return false;
    }
    const QString codigo = q.value(0).toString().trimmed();
    const QString numero = q.value(1).toString().trimmed();
    const bool jaCancelado = q.value(2).toInt() == 1;
    const QDate data = q.value(4).toDate();
    // The result set is released before the transaction below works on the same connection.
    q.finish();
    if (jaCancelado) {
        prompts.message(QStringLiteral("Cupom número ") + aspas + QStringLiteral(" já foi cancelado anteriormente!"),
                        QStringLiteral("Aviso"), PromptIcon::Warning);
        return false;
    }
    // Only coupons of the current year are cancelled from here.
    if (!data.isValid() || data < QDate(c_.hoje().year(), 1, 1)) {
        prompts.message(QStringLiteral("Cupom número ") + aspas + QStringLiteral(" não pertence ao ano atual e não pode ser cancelado!"),
                        QStringLiteral("Aviso"), PromptIcon::Warning);
        return false;
    }
    // A refused authorization ends here without a message of its own.
    if (!c_.autorizar())
        return false;
    // Only the exact text "CANCELADO" counts as success; any other answer leaves the coupon
    // untouched.
    if (c_.cancelarDocumentoFiscal(codigo) != QLatin1String("CANCELADO")) {
        prompts.message(QStringLiteral("Desculpe! Não foi possível cancelar o cupom ") + aspas, QStringLiteral("Aviso"),
                        PromptIcon::Warning);
        return false;
    }
    {
        data::Transaction t(c_.local);
        QSqlQuery u(c_.local.handle());
        // Both updates and the commit must succeed; if any step fails, the transaction is not
        // committed.
        const bool ok = t.active()
            && data::executar(u, QStringLiteral("update cupom set cancelado = 1, ex = 2 where codigo = ?"), {codigo}, &erro)
            && data::executar(u, QStringLiteral("update cupom_item set cancelado = 1 where cod_cupom = ?"), {codigo}, &erro)
            && t.commit();
        if (!ok) {
            // No query error means the transaction itself failed, to start or to commit, so its
            // own error is shown.
            if (erro.isEmpty())
                erro = t.error();
            // The fiscal document is cancelled already: the operator must know the coupon is not.
            prompts.message(QStringLiteral("A NFC-e do cupom ") + aspas
                                + QStringLiteral(" foi cancelada, mas não foi possível marcar o cupom como cancelado:\r")
                                + erro,
                            QStringLiteral("Erro"), PromptIcon::Error);
            return false;
        }
    }
    // The number shown is the stored one, not the number of the listing.
    prompts.message(QStringLiteral("Cupom número ") + numero + QStringLiteral(" cancelado com sucesso!"),
                    QStringLiteral("Atenção (Cancelamento NFC-e)"), PromptIcon::Information);
    return true;
}

Resultado<nfce::PedidoNFCe> pedidoDoCupom(data::Database& local, const QString& codigoCupom, const OrigemPedido& origem)
{
    using R = Resultado<nfce::PedidoNFCe>;
    using namespace nfce;
    QSqlQuery q(local.handle());
    QString erro;
    if (!data::executar(q, QStringLiteral("select NUMERO, VALOR_DESCONTO, VALOR_ACRESCIMO, VALOR_TROCO, COD_CLIENTE, CANCELADO, FISCAL "
                                          "from CUPOM where CODIGO = ?"),
                        {codigoCupom}, &erro))
        return R::falha(erro);
    if (!q.next())
        return R::falha(QStringLiteral("Cupom não encontrado: ") + codigoCupom);
    // Cancelled coupons and coupons with FISCAL other than 0 are refused, so a document is never
    // built twice for one coupon.
    if (q.value(5).toInt() == 1)
        return R::falha(QStringLiteral("Cupom cancelado: ") + codigoCupom);
    if (q.value(6).toInt() != 0)
        return R::falha(QStringLiteral("O cupom já tem documento fiscal: ") + codigoCupom);
    PedidoNFCe p;
    p.codigoCupom = codigoCupom;
    // The sale code is the coupon code, and the reissue keeps the stored coupon number.
    p.codigoVenda = codigoCupom;
    p.reemissao = true;
    p.numeroCupomReemissao = q.value(0).toString().trimmed();
    // A NULL customer reads as 0.
    p.codigoCliente = q.value(4).toInt();
    Venda& v = p.venda;
    v.cupomGravado = true;
    v.empresa = origem.empresa;
    v.config = origem.parametros;
    // The fuel-station flag of the origin overrides whatever the copied parameters held.
    v.config.postoCombustivel = origem.postoCombustivel;
    v.desconto = decimalDe(q.value(1));
    v.acrescimo = decimalDe(q.value(2));
    const Decimal troco = decimalDe(q.value(3));

    // The inner join drops items whose product is gone from ESTOQUE; only items with a positive
    // quantity that are not cancelled are read, ordered by item then code.
    if (!data::executar(q, QStringLiteral("select i.COD_PRODUTO, i.UNIDADE, i.QTDE, i.VALOR_TOTAL, i.CST, i.ALIQUOTA, "
                                          "e.NOME, e.NCM, e.COD_BARRA, e.PIS_CST, e.COFINS_CST, e.PRODUCAO_PROPRIA, "
                                          "e.IMPOSTOCA_VBCSTRET, e.IMPOSTOCA_PST, e.IMPOSTOCA_VICMSSTRET, e.POSTO_PRODUTO_ANP, "
                                          "a.CODIGO, a.BICO, a.TANQUE, a.EI, a.EF "
                                          "from CUPOM_ITEM i join ESTOQUE e on e.CODIGO = i.COD_PRODUTO "
                                          "left join POSTO_ABASTECIMENTO a on a.CODIGO = i.COD_POSTO_ABASTECIMENTO "
                                          "where i.COD_CUPOM = ? and i.QTDE > 0 and i.CANCELADO <> 1 order by i.ITEM, i.CODIGO"),
                        {codigoCupom}, &erro))
        return R::falha(erro);
    while (q.next()) {
        ItemVenda i;
        auto t = [&](int c) { return q.value(c).toString().trimmed(); };
        i.codigo = t(0);
        i.unidade = t(1);
        i.quantidade = decimalDe(q.value(2));
        i.valorTotal = decimalDe(q.value(3));
        i.cst = t(4);
        i.aliquota = decimalDe(q.value(5));
        i.nome = t(6);
        i.ncm = t(7);
        i.codigoBarras = t(8);
        i.pisCst = t(9);
        i.cofinsCst = t(10);
        i.producaoPropria = t(11) == QLatin1String("S");
        i.vbcStRetUnitario = decimalDe(q.value(12));
        i.pSt = decimalDe(q.value(13));
        i.vIcmsStRetUnitario = decimalDe(q.value(14));
        i.codigoAnp = t(15);
        // A non-null fueling code marks a fuel item; a nozzle text "B03" gives 3, while text with
        // no digits leaves the default, and start and end readings are set only when stored.
        if (!q.value(16).isNull()) {
            bool ok = false;
            if (const int b = somenteDigitos(t(17)).toInt(&ok); ok)
                i.encerrante.bico = b;
            if (const int k = somenteDigitos(t(18)).toInt(&ok); ok)
                i.encerrante.tanque = k;
            if (!q.value(19).isNull())
                i.encerrante.inicial = decimalDe(q.value(19));
            if (!q.value(20).isNull())
                i.encerrante.final_ = decimalDe(q.value(20));
        }
        v.itens.push_back(i);
    }
    // A coupon left without items by the filters above gives no request.
    if (v.itens.empty())
        return R::falha(QStringLiteral("O cupom não tem itens válidos: ") + codigoCupom);

    // Payments by the form each stored row was paid with; cash is whatever the others leave.
    Pagamentos& pg = v.pagamentos;
    pg.troco = troco;
    pg.online = origem.online;
    pg.cnpjCredenciadoraPadrao = origem.cnpjCredenciadora;
    if (!data::executar(q, QStringLiteral("select FORMA, VALOR from CUPOM_FORMA where COD_CUPOM = ? order by PRESTACAO, CODIGO"),
                        {codigoCupom}, &erro))
        return R::falha(erro);
    const data::FormasPagamento& f = origem.formas;
    while (q.next()) {
        const QString forma = q.value(0).toString().trimmed();
        const Decimal valor = decimalDe(q.value(1));
        // Rows with no form name or a value of zero or less are ignored.
        if (forma.isEmpty() || valor <= Decimal())
            continue;
        // Only the first three form names are kept, in PRESTACAO then CODIGO order.
        if (pg.nomesFormas.size() < 3)
            pg.nomesFormas << forma;
        // The lists are tried in this order, so a form present in two lists counts only in the
        // first; a form in none adds to no total.
        if (naLista(forma, f.FormasCartaoCredito)) {
            pg.cartao = pg.cartao + valor;
            pg.linhasCartao.push_back({TipoCartao::Credito, valor});
        } else if (naLista(forma, f.FormasCartaoDebito)) {
            pg.cartao = pg.cartao + valor;
            pg.linhasCartao.push_back({TipoCartao::Debito, valor});
        } else if (naLista(forma, f.FormasValeAlimentacao)) {
            pg.cartao = pg.cartao + valor;
            pg.linhasCartao.push_back({TipoCartao::Vale, valor});
        } else if (naLista(forma, f.FormasCheque)) {
            pg.cheque = pg.cheque + valor;
        } else if (naLista(forma, f.FormasCrediario)) {
            pg.crediario = pg.crediario + valor;
        } else if (naLista(forma, f.FormasConvenio)) {
            pg.convenio = pg.convenio + valor;
        } else if (naLista(forma, f.FormasPix)) {
            pg.pix = pg.pix + valor;
        }
    }

    if (!data::executar(q, QStringLiteral("select CPF, NOME, ENDERECO, CIDADE, UF from CUPOM_CONSUMIDOR where CODIGO = ?"),
                        {codigoCupom}, &erro))
        return R::falha(erro);
    if (q.next()) {
        const QString documento = somenteDigitos(q.value(0).toString());
        // Only 11 or 14 digits make a consumer; any other length, or no row, leaves the sale
        // without one.
        if (documento.size() == 11 || documento.size() == 14) {
            Consumidor c;
            c.documento = documento;
            c.nome = q.value(1).toString().trimmed();
            c.logradouro = q.value(2).toString().trimmed();
            c.cidade = q.value(3).toString().trimmed();
            c.uf = q.value(4).toString().trimmed();
            v.consumidor = c;
        }
    }
    return R::ok(std::move(p));
}

bool EnvioPendentes::emitir(const CupomListado& cupom)
{
    auto pedido = pedidoDoCupom(c_.local, cupom.codigo, c_.origem());
    // A failing request ends the emission here without showing its error text.
    if (!pedido)
        return false;
    return c_.emitir(*pedido);
}

bool EnvioPendentes::enviar(const CupomListado& cupom)
{
    const bool ok = emitir(cupom);
    if (ok)
        c_.prompts.message(QStringLiteral("NFC-e emitida com sucesso!"), QStringLiteral("Informação"), PromptIcon::Information);
    else
        c_.prompts.message(QStringLiteral("Não foi possível efetuar o envio da NFC-e!"), QStringLiteral("Erro"), PromptIcon::Error);
    // The pause, when a wait callback is set, comes after the message, on success and on failure
    // alike.
    if (c_.aguardar)
        c_.aguardar(750);
    return ok;
}

int EnvioPendentes::enviarTodas(const std::vector<CupomListado>& cupons)
{
    int emitidas = 0;
    // A failed coupon does not stop the loop, no message is shown, and the count returned is the
    // coupons emitted.
    for (const CupomListado& c : cupons) {
        if (emitir(c))
            ++emitidas;
        if (c_.aguardar)
            c_.aguardar(750);
    }
    return emitidas;
}

} // namespace valdoria::fiscal::cupons
