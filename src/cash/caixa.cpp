/*
 * Runs the cash-register day at a checkout. It opens and closes the local day in config and
 * records withdrawals and supplies. It builds the closing summary and the period report as
 * 39-column text, prints management reports on the fiscal printer, and purges pending pre-sales
 * and fuel dispensings. Reads come from the local tables CUPOM, CUPOM_ITEM, CUPOM_FORMA and
 * NAO_FISCAL, or from server tables, and ServicosCaixa carries the databases, printer layer, memo,
 * context and prompts every step shares. Database errors reach the operator through the local
 * executar helper; each printer step goes through repetirAteOk until it answers "OK" or the
 * operator gives up.
 */
#include "caixa.h"

#include "backoffice/escritaservidor.h"
#include "backoffice/reservas.h"

#include "cash/livrocaixa.h"

#include "data/consulta.h"
#include "data/contexto.h"
#include "data/database.h"
#include "data/procedimentos.h"
#include "fiscal/codigos.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/numeracao.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::cash {

using fiscal::Alinhamento;
using fiscal::alinharTexto;

namespace {

// Column count of a report line; Tracos is one full-width rule of dashes.
constexpr int Largura = 39;
const QString Tracos = QString(Largura, QLatin1Char('-'));
const QString Espaco = QStringLiteral(" ");

// centro and esquerda fold accents before aligning; direita leaves its text as is, and every
// caller here passes it a formatted amount.
QString centro(const QString& t) { return alinharTexto(fiscal::dobrarAcentos(t), Largura, Espaco, Alinhamento::Centro); }
QString esquerda(const QString& t, int n, const QString& p = Espaco)
{
    return alinharTexto(fiscal::dobrarAcentos(t), n, p, Alinhamento::Esquerda);
}
QString direita(const QString& t, int n) { return alinharTexto(t, n, Espaco, Alinhamento::Direita); }

// Shows "[onde]" on its own line above the driver's error text, so the operator sees which step
// failed.
void erroBanco(Prompts& prompts, const QString& onde, const QSqlQuery& q)
{
    prompts.message(QStringLiteral("[") + onde + QStringLiteral("]\r\n") + q.lastError().text(), QStringLiteral("Erro"),
                    PromptIcon::Error);
}

// Runs a statement with positional parameters; false (message shown) on error.
bool executar(QSqlQuery& q, const QString& sql, const QVariantList& parametros, Prompts& prompts, const QString& onde)
{
    if (!q.prepare(sql)) {
        erroBanco(prompts, onde, q);
        return false;
    }
    // Values bind to the ? marks in list order, so their count has to match the statement's marks.
    for (const QVariant& v : parametros)
        q.addBindValue(v);
    if (!q.exec()) {
        erroBanco(prompts, onde, q);
        return false;
    }
    return true;
}

// The single sum of a query; zero when there are no rows or the sum is null.
QVariant valorSql(Decimal v) { return v.toString(4); }

// Collects what the fiscal code generators take: company CNPJ, the series read from the numbering
// store, the document kind and the ECF serial.
fiscal::OrigemCodigo origem(const ServicosCaixa& s)
{
    fiscal::OrigemCodigo o;
    o.cnpj = s.ctx.Empresa.CNPJ;
    o.serie = s.numeracao.lerSerie();
    o.especie = s.ctx.DocumentoECF;
    o.caixa = s.ctx.SerieECF;
    return o;
}

// Zero-fills to six places, e.g. operator 45 gives "000045", the text key C000045 is read by.
QString seisDigitos(int n) { return fiscal::zerosEsquerda(QString::number(n), 6); }

} // namespace

// ---- Cash day ---------------------------------------------------------------------------------

std::optional<SituacaoCaixa> lerSituacaoCaixa(data::Database& local, Prompts& prompts)
{
    // Reads config row 0. A missing row still gives a SituacaoCaixa, with a null date and an empty
    // situation; nullopt means only that the query failed.
    QSqlQuery q(local.handle());
    if (!executar(q, QStringLiteral("select caixa_data_movto, caixa_situacao from config where codigo = 0"), {}, prompts,
                  QStringLiteral("Caixa")))
        return std::nullopt;
    SituacaoCaixa s;
    if (q.next()) {
        s.dataMovimento = q.value(0).toDate();
        s.situacao = q.value(1).toString().trimmed();
    }
    return s;
}

// Sets the movement date, ABERTO and the first COO, cut to 10 characters, on config row 0.
bool abrirCaixaLocal(data::Database& local, const QDate& data, const QString& cooInicial, Prompts& prompts)
{
    QSqlQuery q(local.handle());
    return executar(q,
                    QStringLiteral("update config set caixa_data_movto = ?, caixa_situacao = 'ABERTO', "
                                   "CAIXA_COO_INICIAL = ? where codigo = 0"),
                    {data, cooInicial.left(10)}, prompts, QStringLiteral("Abertura de Caixa"));
}

// The optimizer judges an index by statistics worked out when they were last computed; a database
// created empty keeps telling it the sales tables are empty, and the day's queries then read the
// whole history. The day's close is a quiet moment to bring them up to date. Only speed depends
// on it: a failure leaves the old figures.
static void atualizarEstatisticasHistorico(data::Database& local)
{
    // Each index gets its own statement, and the exec result is not checked, so one failure does
    // not stop the others.
    for (const char* indice : {"IX_CUPOM_DATA", "IX_CUPOM_ITEM_CUPOM", "IX_CUPOM_FORMA_CUPOM", "IX_NFCE_DATA",
                               "IX_NFCE_CUPOM", "IX_NFCE_SITUACAO_DATA", "IX_NAO_FISCAL_DATA"}) {
        QSqlQuery q(local.handle());
        q.exec(QStringLiteral("set statistics index ") + QLatin1String(indice));
    }
}

bool fecharCaixaLocal(data::Database& local, const QDate& data, Prompts& prompts)
{
    QSqlQuery q(local.handle());
    const bool ok = executar(q,
                             QStringLiteral("update config set caixa_situacao = 'FECHADO', caixa_data_movto = ? "
                                            "where codigo = 0"),
                             {data}, prompts, QStringLiteral("Fechamento de Caixa"));
    // Statistics are refreshed only once the close itself was written.
    if (ok)
        atualizarEstatisticasHistorico(local);
    return ok;
}

// Runs operacao until it answers exactly "OK". Any other answer is shown under pergunta, and the
// operator decides whether the whole operation runs again; there is no limit on rounds.
bool repetirAteOk(Prompts& prompts, const std::function<QString()>& operacao, const QString& pergunta,
                  const QString& titulo)
{
    for (;;) {
        const QString resposta = operacao();
        if (resposta == QLatin1String("OK"))
            return true;
        if (!prompts.question(pergunta + QStringLiteral("\rMensagem: ") + resposta
                                  + QStringLiteral("\rDeseja tentar outra vez?"),
                              titulo, PromptIcon::Error))
            return false;
    }
}

// ---- Non-fiscal records ----------------------------------------------------------------------

bool registrarNaoFiscal(ServicosCaixa& s, TipoNaoFiscal tipo, Decimal valor)
{
    // The record's code is taken first; without one nothing is written.
    const std::optional<QString> codigo = fiscal::proximoCodigoNaoFiscal(s.local, origem(s), s.prompts);
    if (!codigo)
        return false;
    // Management reports are stored with index RG, no value and denomination RG; withdrawals and
    // supplies with their value and denomination CN.
    const bool relatorio = tipo == TipoNaoFiscal::RelatorioAbertura || tipo == TipoNaoFiscal::RelatorioFechamento;
    data::NaoFiscalInsert p;
    p.CODIGO = *codigo;
    p.ECF = s.ctx.DocumentoECF;
    p.DATA = s.agora().date();
    // hh:mm:ss out of the layer's "dd/mm/yyyy hh:mm:ss"
    p.HORA = QTime::fromString(s.ecf.EcfDataHora(fiscal::EcfModelo).mid(11, 8), QStringLiteral("hh:mm:ss"));
    switch (tipo) {
    case TipoNaoFiscal::RelatorioAbertura: p.DESCRICAO = QStringLiteral("RELATÓRIO GERENCIAL"); break;
    case TipoNaoFiscal::RelatorioFechamento: p.DESCRICAO = QStringLiteral("relatório GERENCIAL"); break;
    case TipoNaoFiscal::Sangria: p.DESCRICAO = QStringLiteral("SANGRIA"); break;
    case TipoNaoFiscal::Suprimento: p.DESCRICAO = QStringLiteral("SUPRIMENTO"); break;
    }
    p.INDICE = relatorio ? QStringLiteral("RG") : QString();
    p.VALOR = relatorio ? Decimal() : valor;
    // COO and GNF are empty text rather than null; GRG is empty text for reports and null for
    // movements, and the stored procedure receives that difference as it stands.
    p.COO = p.GNF = QStringLiteral("");
    p.GRG = relatorio ? QStringLiteral("") : QString();
    p.DENOMINACAO = relatorio ? QStringLiteral("RG") : QStringLiteral("CN");
    // The stored procedure does the insert; its error text is shown and false returned.
    const data::ResultadoSP r = data::Procedimentos(s.local).spNao_Fiscal(p);
    if (!r.ok()) {
        s.prompts.message(r.erro, QStringLiteral("Erro"), PromptIcon::Error);
        return false;
    }
    return true;
}

// ---- Withdrawal and supply --------------------------------------------------------------------

ResultadoMovimento MovimentoCaixa::confirmar(Movimento tipo, Decimal valor, const QString& texto)
{
    // Both checks come before the server or the printer is touched, so a refused entry leaves no
    // trace.
    if (valor <= Decimal()) {
        s_.prompts.message(QStringLiteral("Favor informar um valor MAIOR que ZERO!"), QStringLiteral("Erro"),
                           PromptIcon::Error);
        return ResultadoMovimento::ValorInvalido;
    }
    if (tipo == Movimento::Suprimento && texto.trimmed().isEmpty()) {
        s_.prompts.message(QStringLiteral("Favor selecionar uma forma!"), QStringLiteral("Erro"), PromptIcon::Error);
        return ResultadoMovimento::SemForma;
    }
    const int operador = s_.ctx.OperadorCodigo;
    // The register is read by its six-digit text key, as the back office writes it. Nothing is
    // printed before the server has answered, so a voucher never lacks its cash-book row.
    QSqlQuery q;
    // Repeats until the register read executes. A closed connection or a failed exec asks the
    // operator, and each further try first calls reconectarServidor when it is set.
    for (;;) {
        if (s_.servidor.isOpen()) {
            q = QSqlQuery(s_.servidor.handle());
            q.prepare(QStringLiteral("SELECT SITUACAO, DATA FROM C000045 WHERE CODIGO = ?"));
            q.addBindValue(seisDigitos(operador));
            if (q.exec())
                break;
        }
        // The message tells a closed connection apart from a query error.
        const QString erro = s_.servidor.isOpen() ? q.lastError().text() : QStringLiteral("Servidor desconectado.");
        if (!s_.prompts.question(QStringLiteral("Não foi possível acessar o caixa no servidor!\rMensagem: ") + erro
                                     + QStringLiteral("\rDeseja tentar outra vez?"),
                                 QStringLiteral("Erro"), PromptIcon::Error))
            return ResultadoMovimento::SemServidor;
        if (s_.reconectarServidor)
            s_.reconectarServidor();
    }
    // No register row, or a SITUACAO other than 1, stops here before anything is printed.
    if (!q.next() || q.value(0).toInt() != 1) {
        s_.prompts.message(QStringLiteral("Caixa ") + QString::number(operador)
                               + QStringLiteral(" esta fechado. Favor verificar."),
                           {}, PromptIcon::None);
        return ResultadoMovimento::CaixaFechado;
    }
    // The server's date, not the local clock, dates the cash-book entry; finish releases the
    // result set before the printer work.
    const QDate dataServidor = q.value(1).toDate();
    q.finish();

    const bool sangria = tipo == Movimento::Sangria;
    // The printer step runs only after the server answered; giving up returns Desistiu with
    // nothing recorded locally.
    const bool impresso = repetirAteOk(
        s_.prompts,
        [&] {
            return sangria ? s_.ecf.EcfSangria(fiscal::EcfModelo, valor)
                           : s_.ecf.EcfSuprimento(fiscal::EcfModelo, texto, valor);
        },
        sangria ? QStringLiteral("Erro a lançar a sangria no ECF!") : QStringLiteral("Erro a lançar o suprimento no ECF!"));
    if (!impresso)
        return ResultadoMovimento::Desistiu;

    // The local record and the cash-book entry queued for the server are one transaction: the
    // entry cannot be lost between them, and it leaves the queue only when the server has it.
    {
        // A transaction that cannot start sets erro and skips every step. Otherwise the NAO_FISCAL
        // record, the queued entry and the commit run in that order, and the first failure skips
        // the rest.
        data::Transaction t(s_.local);
        QString erro = t.active() ? QString() : t.error();
        if (erro.isEmpty() && !registrarNaoFiscal(s_, sangria ? TipoNaoFiscal::Sangria : TipoNaoFiscal::Suprimento, valor))
            erro = QStringLiteral("registro do caixa (NAO_FISCAL)");
        if (erro.isEmpty())
            erro = LivroCaixaServidor(s_.local, s_.servidor).guardar(lancamento(tipo, valor, texto, dataServidor));
        if (erro.isEmpty() && !t.commit())
            erro = t.error();
        if (!erro.isEmpty()) {
            // Reached after the voucher was printed, so the operator is told it exists on paper
            // only.
            s_.prompts.message((sangria ? QStringLiteral("A sangria foi impressa, mas não foi registrada neste caixa.\r")
                                        : QStringLiteral("O suprimento foi impresso, mas não foi registrado neste caixa.\r"))
                                   + QStringLiteral("Mensagem: ") + erro,
                               QStringLiteral("Erro"), PromptIcon::Error);
            return ResultadoMovimento::NaoRegistrado;
        }
    }
    // Sent after the commit, so a failed send leaves the entry queued locally and only warns.
    enviarLivroCaixa();
    return ResultadoMovimento::Registrado;
}

// A withdrawal of 50 gives saida 50, entrada 0, account 299999 and movimento 2; a supply of 50
// gives entrada 50, saida 0, account 199999 and movimento 1. Register and operator are both the
// six-digit operator code. A supply's history is fixed text, since its texto is the payment form.
LancamentoCaixa MovimentoCaixa::lancamento(Movimento tipo, Decimal valor, const QString& texto, const QDate& data) const
{
    const bool sangria = tipo == Movimento::Sangria;
    LancamentoCaixa l;
    l.codCaixa = l.codOperador = seisDigitos(s_.ctx.OperadorCodigo);
    l.data = data;
    l.saida = sangria ? valor : Decimal();
    l.entrada = sangria ? Decimal() : valor;
    l.valor = valor;
    l.codConta = sangria ? QStringLiteral("299999") : QStringLiteral("199999");
    l.movimento = sangria ? 2 : 1;
    l.historico = sangria ? (texto.trimmed().isEmpty() ? QStringLiteral("Retirada de Caixa") : texto)
                          : QStringLiteral("Suprimento de Caixa");
    return l;
}

void MovimentoCaixa::enviarLivroCaixa()
{
    // Sends everything still queued, not only this entry; the warning shows how many remain.
    const EnvioLivroCaixa r = LivroCaixaServidor(s_.local, s_.servidor).enviarPendentes();
    if (r.erro.isEmpty())
        return;
    s_.prompts.message(QStringLiteral("O lançamento foi registrado neste caixa, mas o servidor não o recebeu agora: "
                                      "ele será enviado automaticamente (%1 pendente(s)).\rMensagem: ")
                               .arg(r.pendentes)
                           + r.erro,
                       QStringLiteral("Livro caixa"), PromptIcon::Warning);
}

// ---- Closing summary --------------------------------------------------------------------------

std::vector<LinhaResumo> ResumoCaixa::resumo() const
{
    // The four fixed lines, numbered 1 to 4, that textoResumo prints under RESUMO.
    return {{QStringLiteral("1"), QStringLiteral("Total Vendido"), totalVendido},
            {QStringLiteral("2"), QStringLiteral("Cancelamento"), cancelamento},
            {QStringLiteral("3"), QStringLiteral("Desconto"), desconto},
            {QStringLiteral("4"), QStringLiteral("Acréscimo"), acrescimo}};
}

// CST 060, 010 and 070 give FF; 040 and 030 give II; 041, 050, 051 and 090 give NN. Any other code
// shows the rate rounded half-up to two places, with its separator dropped and zero-filled to
// four, e.g. 18 as "18.00" becomes "1800" and 7.5 becomes "0750".
QString codigoTributacaoResumo(const QString& cst, Decimal aliquota)
{
    const QString c = cst.trimmed();
    if (c == QLatin1String("060") || c == QLatin1String("010") || c == QLatin1String("070"))
        return QStringLiteral("FF");
    if (c == QLatin1String("040") || c == QLatin1String("030"))
        return QStringLiteral("II");
    if (c == QLatin1String("041") || c == QLatin1String("050") || c == QLatin1String("051") || c == QLatin1String("090"))
        return QStringLiteral("NN");
    return fiscal::zerosEsquerda(fiscal::somenteDigitos(aliquota.roundHalfUp(2).toString(2)), 4);
}

std::optional<ResumoCaixa> calcularResumo(data::Database& local, const QDate& data, Prompts& prompts)
{
    // The joins name their plan: until the day's close has brought the index statistics up to
    // date, a database created empty makes the optimizer read every item ever sold instead of the
    // day's coupons (seconds on a year of sales).
    // Four reads of the day, each of its rows once: the coupons by their cancelled mark, the items
    // grouped by tax code with both cancelled marks (item discounts and surcharges count the live
    // items of every coupon; the tax lines every item of the coupons that stand), the payments
    // and the non-fiscal entries.
    ResumoCaixa r;
    const QString onde = QStringLiteral("Fechamento de Caixa");
    QSqlQuery q(local.handle());
    // Grouped by CANCELADO, so there is at most one row per mark value.
    if (!executar(q,
                  QStringLiteral("SELECT CANCELADO, SUM(VALOR_TOTAL), SUM(VALOR_DESCONTO), SUM(VALOR_ACRESCIMO) "
                                 "FROM CUPOM WHERE DATA = ? GROUP BY CANCELADO"),
                  {data}, prompts, onde))
        return std::nullopt;
    while (q.next()) {
        const int cancelado = q.value(0).toInt();
        // A null mark, or a value other than 0 or 1, is left out of every total.
        if (q.value(0).isNull() || (cancelado != 0 && cancelado != 1))
            continue;
        // Cancelled coupons give only the cancelled total; their discounts and surcharges are not
        // counted here.
        if (cancelado == 1) {
            r.cancelamento = data::decimalDe(q.value(1));
            continue;
        }
        // The sold total is set from the single row of mark 0, while discount and surcharge are
        // added to, because the item read adds the item-level amounts to them too.
        r.totalVendido = data::decimalDe(q.value(1));
        r.desconto += data::decimalDe(q.value(2));
        r.acrescimo += data::decimalDe(q.value(3));
    }

    if (!executar(q,
                  QStringLiteral("SELECT I.CST, I.ALIQUOTA, C.CANCELADO, I.CANCELADO, SUM(I.VALOR_TOTAL), "
                                 "SUM(I.VALOR_DESCONTO), SUM(I.VALOR_ACRESCIMO) "
                                 "FROM CUPOM C JOIN CUPOM_ITEM I ON I.COD_CUPOM = C.CODIGO WHERE C.DATA = ? "
                                 "GROUP BY I.CST, I.ALIQUOTA, C.CANCELADO, I.CANCELADO "
                                 "PLAN JOIN (C INDEX (IX_CUPOM_DATA), I INDEX (IX_CUPOM_ITEM_CUPOM)) "
                                 "ORDER BY I.CST, I.ALIQUOTA, C.CANCELADO, I.CANCELADO"),
                  {data}, prompts, onde))
        return std::nullopt;
    // Rows of one tax code come together (ordered by it); a code seen only on cancelled coupons
    // makes no tax line.
    struct Aliquota { QVariant cst, aliquota; Decimal total; bool vale = false; };
    // Compares as text with nulls kept apart, so a null CST and an empty one start different
    // groups.
    auto mesmo = [](const QVariant& a, const QVariant& b) {
        return a.isNull() == b.isNull() && a.toString() == b.toString();
    };
    std::optional<Aliquota> atual;
    // Adds the current group only when a row of a standing coupon reached it; the line's number is
    // its position, counting from 1.
    auto fechar = [&] {
        if (atual && atual->vale)
            r.aliquotas.push_back({QString::number(r.aliquotas.size() + 1),
                                   codigoTributacaoResumo(atual->cst.toString(), data::decimalDe(atual->aliquota)),
                                   atual->total});
    };
    while (q.next()) {
        // A new group starts when CST or rate changes, which relies on the ORDER BY keeping a
        // code's rows together.
        if (!atual || !mesmo(atual->cst, q.value(0)) || !mesmo(atual->aliquota, q.value(1))) {
            fechar();
            atual = Aliquota{q.value(0), q.value(1), Decimal(), false};
        }
        // A null coupon mark counts as cancelled and a null item mark as not live, so rows with
        // missing marks add nothing.
        const bool cupomCancelado = q.value(2).isNull() || q.value(2).toInt() != 0;
        const bool itemVivo = !q.value(3).isNull() && q.value(3).toInt() == 0;
        if (!cupomCancelado) {
            atual->total += data::decimalDe(q.value(4));
            atual->vale = true;
        }
        if (itemVivo) {
            r.desconto += data::decimalDe(q.value(5));
            r.acrescimo += data::decimalDe(q.value(6));
        }
    }
    // The group still open after the last row is added here.
    fechar();

    if (!executar(q,
                  // From the day's coupons to their payments: an IN (subquery) would read every payment
                  // ever recorded.
                  QStringLiteral("SELECT CF.FORMA, SUM(CF.VALOR) FROM CUPOM C JOIN CUPOM_FORMA CF ON CF.COD_CUPOM = C.CODIGO "
                                 "WHERE C.CANCELADO = 0 AND C.DATA = ? GROUP BY CF.FORMA "
                                 "PLAN JOIN (C INDEX (IX_CUPOM_DATA), CF INDEX (IX_CUPOM_FORMA_CUPOM))"),
                  {data}, prompts, onde))
        return std::nullopt;
    // Payment lines are numbered from 1 in the order the grouped rows arrive.
    for (int n = 1; q.next(); ++n)
        r.formas.push_back({QString::number(n), q.value(0).toString(), data::decimalDe(q.value(1))});

    if (!executar(q,
                  QStringLiteral("select indice, descricao, sum(valor) from nao_fiscal where data = ? "
                                 "group by indice, descricao order by indice"),
                  {data}, prompts, onde))
        return std::nullopt;
    // The index is zero-filled to two places, e.g. "1" becomes "01", while "RG" already has two.
    while (q.next())
        r.outros.push_back({fiscal::zerosEsquerda(q.value(0).toString().trimmed(), 2), q.value(1).toString(),
                            data::decimalDe(q.value(2))});
    return r;
}

// The amount is right-justified to at least nine columns, and the dotted description gets 37 minus
// its width: a nine-column amount leaves 28, a twelve-column one 25.
QString linhaValorResumo(const QString& descricao, Decimal valor)
{
    // An amount is never cut: a wide one takes its room from the dotted description.
    const QString valorTexto = fiscal::formatarValor(valor).rightJustified(9);
    return esquerda(descricao, int(qMax<qsizetype>(0, 37 - valorTexto.size())), QStringLiteral(".")) + Espaco + valorTexto;
}

namespace {

void cabecalho(QStringList& l, const ServicosCaixa& s, bool comNome, bool todos)
{
    const data::TEmpresa& e = s.ctx.Empresa;
    if (comNome)
        l << centro(e.FANTASIA);
    else
        l << centro(QString());
    l << centro(e.ENDERECO) << centro(e.CIDADE + QStringLiteral(" - CEP ") + e.CEP)
      << centro(QStringLiteral("Telefone: ") + e.TELEFONE) << Espaco
      << QStringLiteral("Terminal de Caixa: ") + fiscal::zerosEsquerda(s.ctx.SerieECF, 6);
    l << (todos ? QStringLiteral("Operador: Todos")
                : QStringLiteral("Operador: ") + seisDigitos(s.ctx.OperadorCodigo) + Espaco
                      + fiscal::dobrarAcentos(s.ctx.OperadorNome));
    l << QStringLiteral("Impressao: ") + fiscal::formatarDataHora(s.agora());
}

} // namespace

// Groups with no lines are left out, titles included; the RESUMO lines are all printed.
QStringList textoResumo(const ResumoCaixa& r, const ServicosCaixa& s, const QDate& movimento)
{
    QStringList l;
    cabecalho(l, s, false, false);
    l << Tracos << Espaco << centro(QStringLiteral("RELATÓRIO DE CONFERÊNCIA DE CAIXA")) << Espaco
      << centro(QStringLiteral("Data Movimento: ") + fiscal::formatarData(movimento)) << Tracos;
    l << centro(QStringLiteral("RESUMO")) << Tracos;
    for (const LinhaResumo& linha : r.resumo())
        if (!linha.descricao.isEmpty())
            l << linhaValorResumo(linha.descricao, linha.valor);
    const std::pair<QString, const std::vector<LinhaResumo>*> grupos[] = {
        {QStringLiteral("FORMAS DE PAGAMENTO"), &r.formas},
        {QStringLiteral("ALIQUOTAS"), &r.aliquotas},
        {QStringLiteral("OUTROS"), &r.outros}};
    for (const auto& [titulo, linhas] : grupos) {
        if (linhas->empty())
            continue;
        l << centro(titulo) << Tracos;
        for (const LinhaResumo& linha : *linhas)
            l << linhaValorResumo(linha.descricao, linha.valor);
    }
    l << Tracos;
    return l;
}

// The memo is emptied before and after printing, so no line of an earlier report is printed again
// or left behind.
bool imprimirLinhas(ServicosCaixa& s, const QStringList& linhas)
{
    s.memo.limpar();
    for (const QString& linha : linhas)
        s.memo.adicionar(linha);
    const QString erro = s.impressora.Imprime_Memo(s.memo);
    s.memo.limpar();
    if (!erro.isEmpty()) {
        s.prompts.message(erro, QStringLiteral("Erro"), PromptIcon::Error);
        return false;
    }
    return true;
}

// ---- Period report ----------------------------------------------------------------------------

namespace {

// Appends the operator code after the dates already in parametros, matching the ? it returns;
// empty when the report covers all operators.
QString filtroOperador(const ServicosCaixa& s, const ParametrosRelatorio& p, QVariantList& parametros)
{
    if (!p.somenteOperadorAtual)
        return {};
    parametros << s.ctx.OperadorCodigo;
    return QStringLiteral(" and (COD_CAIXA = ?)");
}

// Skips leading zeros but keeps the last character: "000000045" gives "000045", "00000012N" gives
// "00012N" and "000000000" gives "000000", while "1234567" stays as it is.
QString numeroRelatorio(const QString& numero)
{
    // Coupon numbers are stored with nine places ("000000045", "00000012N"): the significant
    // part, zero-filled to six, tells them apart; a longer one is shown whole.
    QString n = numero.trimmed();
    qsizetype zeros = 0;
    while (zeros < n.size() - 1 && n.at(zeros) == QLatin1Char('0'))
        ++zeros;
    n = n.mid(zeros);
    return n.size() >= 6 ? n : QString(6 - n.size(), QLatin1Char('0')) + n;
}

// The amount is right-aligned in 13 columns after the label, and the whole is padded to the full
// width.
QString linhaTotal(const QString& rotulo, Decimal valor)
{
    return esquerda(rotulo + direita(fiscal::formatarValor(valor), 13), Largura);
}

} // namespace

// Gathers the period totals: sales and cancellations, supplies and withdrawals, and payment sums
// by form.
std::optional<TotaisRelatorio> totaisRelatorio(ServicosCaixa& s, const ParametrosRelatorio& p)
{
    TotaisRelatorio t;
    const QString onde = QStringLiteral("Caixa - Impressão");
    QVariantList par{p.inicio, p.fim};
    const QString filtro = filtroOperador(s, p, par);
    // One read of the period's coupons and one of its non-fiscal entries.
    QSqlQuery q(s.local.handle());
    // Both sums come from one pass; a cancelled coupon is counted in the sold sum and again in the
    // cancelled sum.
    if (!executar(q,
                  QStringLiteral("select sum(valor_total), sum(iif(cancelado = 1, valor_total, 0)) from cupom "
                                 "where data >= ? and data <= ?")
                      + filtro,
                  par, s.prompts, onde))
        return std::nullopt;
    if (q.next()) {
        t.vendido = data::decimalDe(q.value(0));
        t.cancelado = data::decimalDe(q.value(1));
    }
    // Withdrawals and supplies belong to the terminal, whoever was logged in.
    if (!executar(q,
                  QStringLiteral("select sum(iif(descricao = 'SUPRIMENTO', valor, 0)), "
                                 "sum(iif(substring(descricao from 1 for 7) = 'SANGRIA', valor, 0)) "
                                 "from nao_fiscal where data >= ? and data <= ?"),
                  {p.inicio, p.fim}, s.prompts, onde))
        return std::nullopt;
    // A withdrawal is matched on the first seven characters of its description, a supply on the
    // whole description.
    if (q.next()) {
        t.suprimentos = data::decimalDe(q.value(0));
        t.sangrias = data::decimalDe(q.value(1));
    }

    // The operator filter sits between the date conditions and the cancelled mark, so par's order,
    // dates then operator, matches the ? marks.
    if (!executar(q,
                  // An inner join (the filter drops payments without a coupon anyway), so that the
                  // period's coupons lead and not every payment ever recorded.
                  QStringLiteral("select forma, sum(valor) from cupom as cpm join cupom_forma on "
                                 "cpm.codigo = cupom_forma.cod_cupom where cpm.data >= ? and cpm.data <= ?")
                      + filtro
                      + QStringLiteral(" and cpm.cancelado = 0 group by forma "
                                       "plan join (cpm index (ix_cupom_data), cupom_forma index (ix_cupom_forma_cupom))"),
                  par, s.prompts, onde))
        return std::nullopt;
    while (q.next())
        t.formas.emplace_back(q.value(0).toString(), data::decimalDe(q.value(1)));
    return t;
}

// Totals are read first, so a failing read prints nothing. The Resumo kind prints only the header
// and the payment block.
std::optional<QStringList> textoRelatorio(ServicosCaixa& s, const ParametrosRelatorio& p)
{
    const std::optional<TotaisRelatorio> totais = totaisRelatorio(s, p);
    if (!totais)
        return std::nullopt;
    QStringList l;
    cabecalho(l, s, true, !p.somenteOperadorAtual);
    const QString traco14 = centro(QStringLiteral("--------------"));

    if (p.tipo != TipoRelatorio::Resumo) {
        l << Tracos << Espaco << centro(QStringLiteral("VENDAS POR PERIODO")) << Espaco
          << centro(QStringLiteral("de ") + fiscal::formatarData(p.inicio) + QStringLiteral(" ate ")
                    + fiscal::formatarData(p.fim))
          << Tracos << QStringLiteral("CUPOM  HISTORICO                  VALOR") << Tracos;

        QVariantList par{p.inicio, p.fim};
        const QString filtro = filtroOperador(s, p, par);
        const bool porConvenio = p.tipo == TipoRelatorio::PorConvenio;
        QSqlQuery q(s.local.handle());
        // The grouped kind is ordered by convenio, so each group's coupons come together; the
        // others are ordered by date and time.
        if (!executar(q,
                      QStringLiteral("select numero, data, valor_total, cancelado, nome_consumidor, convenio from CUPOM "
                                     "where (data >= ? and data <= ?)")
                          + filtro
                          + (porConvenio ? QStringLiteral(" order by convenio, codigo")
                                         : QStringLiteral(" order by data, hora")),
                      par, s.prompts, QStringLiteral("Caixa - Impressão")))
            return std::nullopt;

        // A convenio below 1, or no server connection, keeps "< SEM CONVÊNIO >". Otherwise the
        // name is looked up by the code zero-filled to six, e.g. "12" as "000012". The line is cut
        // to 20 columns.
        auto nomeConvenio = [&](const QString& convenio) {
            QString nome = QStringLiteral("< SEM CONVÊNIO >");
            if (convenio.toInt() >= 1 && s.servidor.isOpen()) {
                QSqlQuery c(s.servidor.handle());
                c.prepare(QStringLiteral("select nome from c000071 where codigo = ?"));
                c.addBindValue(fiscal::zerosEsquerda(QString::number(convenio.toInt()), 6));
                if (c.exec() && c.next())
                    nome = c.value(0).toString();
            }
            return esquerda(QStringLiteral("Convênio: ") + convenio + Espaco + nome, 20);
        };
        auto fecharGrupo = [&](Decimal somaGrupo) {
            l << Tracos << linhaTotal(QStringLiteral("Total Convenio: "), somaGrupo) << Espaco;
        };

        // The first row is read before the loop to print the opening headers; the loop then starts
        // from it.
        bool primeiro = q.next();
        QString convenioGrupo;
        Decimal somaGrupo;
        QDate ultimaData;
        if (porConvenio && primeiro) {
            convenioGrupo = q.value(5).toString();
            l << nomeConvenio(convenioGrupo) << traco14;
        }
        if (!primeiro)
            l << centro(QStringLiteral("SEM MOVIMENTO"));
        else {
            ultimaData = q.value(1).toDate();
            l << centro(fiscal::formatarData(ultimaData));
        }
        l << traco14;
        // ha starts from the row already read and then takes each q.next(), so that row is not
        // skipped.
        for (bool ha = primeiro; ha; ha = q.next()) {
            const QDate data = q.value(1).toDate();
            const Decimal valor = data::decimalDe(q.value(2));
            const bool cancelado = q.value(3).toInt() == 1;
            if (porConvenio) {
                // A new convenio closes the previous group with its total and prints the new
                // group's name and date header.
                if (q.value(5).toString() != convenioGrupo) {
                    fecharGrupo(somaGrupo);
                    convenioGrupo = q.value(5).toString();
                    l << nomeConvenio(convenioGrupo) << centro(fiscal::formatarData(data)) << traco14;
                    ultimaData = data;
                    somaGrupo = Decimal();
                }
                // A cancelled coupon subtracts from its group: 10 sold and 4 cancelled give 6.
                somaGrupo += cancelado ? -valor : valor;
            }
            // A date header is printed each time the date changes within the listing.
            if (data != ultimaData) {
                l << centro(fiscal::formatarData(data)) << traco14;
                ultimaData = data;
            }
            const QString numero = numeroRelatorio(q.value(0).toString()) + Espaco;
            const QString valorTexto = Espaco + fiscal::formatarValor(valor).rightJustified(9);
            // Number and amount are shown whole; the name gives up the room they need.
            const int largura = int(qMax<qsizetype>(0, Largura - numero.size() - valorTexto.size()));
            const QString nome = q.value(4).toString().trimmed();
            l << numero + esquerda(nome.isEmpty() ? QStringLiteral("CONSUMIDOR") : nome, largura, QStringLiteral("."))
                     + valorTexto;
            // A cancelled coupon gets a second line with the same number and amount.
            if (cancelado)
                l << numero + esquerda(QStringLiteral("( - )CANCELADO"), largura, QStringLiteral(".")) + valorTexto;
        }
        if (porConvenio && somaGrupo > Decimal())
            fecharGrupo(somaGrupo);

        l << Tracos << linhaTotal(QStringLiteral("VENDIDO..........: "), totais->vendido) << Espaco
          << linhaTotal(QStringLiteral("Cancelamentos....: "), totais->cancelado)
          << linhaTotal(QStringLiteral("Suprimentos......: "), totais->suprimentos)
          << linhaTotal(QStringLiteral("Sangrias.........: "), totais->sangrias) << Espaco
          << linhaTotal(QStringLiteral("SALDO............: "), totais->saldo());
    }

    l << Espaco << centro(QStringLiteral("** Formas de Pagamento **")) << Tracos;
    Decimal totalFormas;
    // The total is summed from the lines just printed, so the two agree.
    for (const auto& [forma, valor] : totais->formas) {
        l << esquerda(forma, 17, QStringLiteral(".")) + QStringLiteral(": ") + direita(fiscal::formatarValor(valor), 13);
        totalFormas += valor;
    }
    l << QStringLiteral("TOTAL............: ") + direita(fiscal::formatarValor(totalFormas), 13) << Tracos;
    return l;
}

// ---- Pending work -----------------------------------------------------------------------------

std::optional<std::vector<PreVendaPendente>> preVendasPendentes(data::Database& servidor, const QDate& limite,
                                                                Prompts& prompts)
{
    // Inner joins on customer and seller, so a pre-sale missing either row is not listed. Only
    // pre-sales in situation 1, dated up to limite and with tipo other than 9, are taken.
    QSqlQuery q(servidor.handle());
    if (!executar(q,
                  QStringLiteral("select c000074.codigo, c000074.data, c000007.Nome, c000008.Nome, c000074.codcliente, "
                                 "c000074.codvendedor, c000074.total, c000074.desconto, c000074.acrescimo "
                                 "from c000074, c000007, c000008 where c000074.codcliente = c000007.codigo and "
                                 "c000074.codvendedor = c000008.codigo and c000074.tipo <> 9 and "
                                 "c000074.situacao = 1 and c000074.data <= ? ORDER BY c000074.CODIGO"),
                  {limite}, prompts, QStringLiteral("Pré-Vendas")))
        return std::nullopt;
    std::vector<PreVendaPendente> lista;
    while (q.next())
        lista.push_back({q.value(0).toString(), q.value(1).toDate(), q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toString(), q.value(5).toString(), data::decimalDe(q.value(6)),
                         data::decimalDe(q.value(7)), data::decimalDe(q.value(8))});
    return lista;
}

// Dispensings in situation 0 that have a matching stock row, in code order.
std::optional<std::vector<AbastecimentoPendente>> abastecimentosPendentes(data::Database& local, Prompts& prompts)
{
    QSqlQuery q(local.handle());
    if (!executar(q,
                  QStringLiteral("select p.codigo, p.data, p.hora, p.bomba, p.bico, estoque.nome, p.tanque, p.qtde, "
                                 "p.unitario, p.total, p.ei, p.ef from posto_abastecimento p, estoque "
                                 "where p.cod_produto = estoque.codigo and p.situacao = 0 order by p.codigo"),
                  {}, prompts, QStringLiteral("Abastecimentos")))
        return std::nullopt;
    std::vector<AbastecimentoPendente> lista;
    while (q.next())
        lista.push_back({q.value(0).toInt(), q.value(1).toDate(), q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toString(), q.value(5).toString(), q.value(6).toString(),
                         data::decimalDe(q.value(7)), data::decimalDe(q.value(8)), data::decimalDe(q.value(9)),
                         data::decimalDe(q.value(10)), data::decimalDe(q.value(11))});
    return lista;
}

// E.g. "Bomba 1 Bico 2, EI=001234, EF=001300, Volume=66.000" at width 30 gives "Bomba 1 Bico 2,
// EI=001234," and "EF=001300, Volume=66.000".
QStringList quebrarLinha(const QString& linha, int largura)
{
    // The management report cuts its lines at the roll's width; a meter line is longer, so it
    // goes on as many lines as it needs, broken after its commas.
    QStringList pedacos = linha.split(QStringLiteral(", "));
    // Every piece but the last gets back the comma the split removed.
    for (qsizetype i = 0; i + 1 < pedacos.size(); ++i)
        pedacos[i].append(QLatin1Char(','));
    QStringList partes;
    QString atual;
    for (const QString& pedaco : pedacos) {
        const QString junto = atual.isEmpty() ? pedaco : atual + QLatin1Char(' ') + pedaco;
        // A piece that starts a line stays on it whatever its length.
        if (junto.size() <= largura || atual.isEmpty()) {
            atual = junto;
            continue;
        }
        partes << atual;
        atual = pedaco;
    }
    // The last part is cut into chunks of the width, and the remainder goes as the final line.
    for (; atual.size() > largura; atual = atual.mid(largura))
        partes << atual.left(largura);
    partes << atual;
    return partes;
}

QString linhaEncerrante(const QString& tanque, const QString& bomba, const QString& bico, Decimal ei, Decimal ef,
                        Decimal volume, bool fechamento)
{
    auto medidor = [](Decimal v) {
        return fiscal::zerosEsquerda(fiscal::somenteDigitos(fiscal::formatarDecimalSimples(v, 2)), 6);
    };
    const QString linha = QStringLiteral("Bomba ") + bomba.trimmed() + QStringLiteral(" Bico ") + bico.trimmed()
                          + QStringLiteral(", EI=") + medidor(ei) + QStringLiteral(", EF=") + medidor(ef)
                          + QStringLiteral(", Volume=") + fiscal::formatarDecimalSimples(volume, 3);
    // The closing variant names the tank first.
    return fechamento ? QStringLiteral("Tanque ") + tanque.trimmed() + Espaco + linha : linha;
}

// A management report on the fiscal layer: opened, its lines (wrapped to the paper), closed,
// each step offered again until it succeeds or the operator gives up; then recorded.
static bool imprimirGerencial(ServicosCaixa& s, const QString& titulo, const QStringList& linhas, TipoNaoFiscal tipo)
{
    // Each of the three steps is retried on its own, and retrying the middle one prints every line
    // again.
    const int m = fiscal::EcfModelo;
    if (!repetirAteOk(
            s.prompts,
            [&] {
                const QString r = s.ecf.EcfAbrirGerencial(m, titulo);
                // The number is asked for after opening, and its answer is not used.
                s.ecf.EcfNumeroCupom(m);
                return r;
            },
            QStringLiteral("Erro ao abrir relatório gerencial!")))
        return false;
    if (!repetirAteOk(
            s.prompts,
            [&] {
                QString r = QStringLiteral("OK");
                for (const QString& l : linhas)
                    for (const QString& parte : quebrarLinha(l, fiscal::MemoCupom::Colunas))
                        r = s.ecf.EcfImprimirLinha(m, parte);
                return r;
            },
            QStringLiteral("Erro na impressão do relatório gerencial!")))
        return false;
    if (!repetirAteOk(s.prompts, [&] { return s.ecf.EcfFecharGerencial(m); },
                      QStringLiteral("Erro ao fechar relatório gerencial!")))
        return false;
    registrarNaoFiscal(s, tipo, Decimal());
    return true;
}

bool imprimirRelatorioGerencial(ServicosCaixa& s, const QString& titulo, const QStringList& linhas)
{
    return imprimirGerencial(s, titulo, linhas, TipoNaoFiscal::RelatorioAbertura);
}

// Prints the day's meter lines as a management report, recorded as a closing report when
// fechamento is set.
bool relatorioEncerrantes(ServicosCaixa& s, const QDate& data, bool fechamento)
{
    QSqlQuery q(s.local.handle());
    if (!executar(q,
                  QStringLiteral("select b.tanque, b.bomba, b.bico, m.ei, m.ef, m.volume from posto_bico_movimento m, "
                                 "posto_bico b where m.data = ? and m.cod_bico = b.codigo order by b.bomba, b.bico"),
                  {data}, s.prompts, QStringLiteral("Encerrantes")))
        return false;
    QStringList linhas;
    while (q.next())
        linhas << linhaEncerrante(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                  data::decimalDe(q.value(3)), data::decimalDe(q.value(4)),
                                  data::decimalDe(q.value(5)), fechamento);
    // With no meter rows, nothing is printed and the call succeeds.
    if (linhas.isEmpty())
        return true;
    return imprimirGerencial(s, QStringLiteral("CONTROLE DE ENCERRANTES"), linhas,
                             fechamento ? TipoNaoFiscal::RelatorioFechamento : TipoNaoFiscal::RelatorioAbertura);
}

// Sells, as a cash fiscal coupon, the fuel the day's meters show beyond the volume already
// recorded, and stores that coupon locally together with the raised volume.
bool cupomEncerrante(ServicosCaixa& s, VendaPurga& venda, const QDate& data)
{
    QSqlQuery q(s.local.handle());
    if (!executar(q,
                  QStringLiteral("select b.codigo, b.bomba, b.bico, m.ei, m.ef, m.volume from posto_bico_movimento m, "
                                 "posto_bico b where m.data = ? and m.cod_bico = b.codigo order by b.bomba, b.bico"),
                  {data}, s.prompts, QStringLiteral("Encerrantes")))
        return false;
    if (!q.next())
        return true;
    // Only the first row, the lowest pump and nozzle, is considered.
    const int bico = q.value(0).toInt();
    const QString bomba = q.value(1).toString().trimmed(), numeroBico = q.value(2).toString().trimmed();
    // EF minus EI minus the volume already sold: EI 1000, EF 1050 and volume 40 leave 10 units to
    // sell.
    const Decimal diferenca = data::decimalDe(q.value(4)) - data::decimalDe(q.value(3)) - data::decimalDe(q.value(5));
    q.finish();
    if (diferenca <= Decimal())
        return true;
    // The coupon is opened on the printer before the product is read.
    if (!venda.abreVenda(true)) {
        s.prompts.message(QStringLiteral("Erro na abertura do cupom!"), QStringLiteral("Atenção"), PromptIcon::Warning);
        return false;
    }
    if (!executar(q,
                  QStringLiteral("select estoque.nome, estoque.unidade, estoque.cst, estoque.aliquota, b.cod_produto, "
                                 "estoque.cod_barra, estoque.preco_venda from posto_bico b, estoque "
                                 "where b.cod_produto = estoque.codigo and b.codigo = ?"),
                  {bico}, s.prompts, QStringLiteral("Encerrantes"))
        || !q.next())
        return false;
    ItemPendente item{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(5).toString(),
                      data::decimalDe(q.value(3)), q.value(4).toInt(), diferenca, data::decimalDe(q.value(6)),
                      Decimal(), Decimal(), Decimal()};
    // Rounded half to even: 3 units at 1.235 make 3.705, stored as 3.70.
    item.total = (item.qtde * item.unitario).roundHalfEven(2);
    q.finish();
    venda.registraItem(item);
    if (venda.referencia)
        venda.referencia(QStringLiteral("Bomba") + bomba + QStringLiteral("Bico") + numeroBico
                         + QStringLiteral("EI000000EF000000"));

    // An unset numeroCupom callback leaves the number empty.
    const QString numero = venda.numeroCupom ? venda.numeroCupom() : QString();
    const fiscal::OrigemCodigo o = origem(s);
    const QString codigo = fiscal::codigoCupom(o, numero);
    const QDateTime agora = s.agora();
    data::Procedimentos sp(s.local);
    // One local transaction covers the coupon, item, payment and meter update; the first failure
    // skips the steps after it.
    data::Transaction t(s.local);
    data::CupomInsert c;
    c.CODIGO = codigo;
    c.NUMERO = c.NUMERO_FISCAL = numero;
    c.ECF = s.ctx.DocumentoECF;
    c.DATA = agora.date();
    c.HORA = agora.time();
    c.QTDE_ITEM = 1;
    c.VALOR_PRODUTO = c.VALOR_TOTAL = c.VALOR_PAGO = item.total;
    c.COD_CAIXA = s.ctx.OperadorCodigo;
    c.ECF_CAIXA = s.ctx.SerieECF.left(3);
    c.SERIE_CUPOM = s.numeracao.lerSerie().toInt();
    c.FISCAL = 1;
    data::CupomItemInsert i;
    i.CODIGO = fiscal::codigoCupomItem(o, numero, 1);
    i.COD_CUPOM = codigo;
    i.ITEM = 1;
    i.COD_PRODUTO = item.codProduto;
    i.UNIDADE = item.unidade;
    i.QTDE = item.qtde;
    i.VALOR_UNITARIO = item.unitario;
    i.VALOR_SUBTOTAL = i.VALOR_TOTAL = item.total;
    i.CST = item.cst;
    i.ALIQUOTA = item.aliquota;
    i.CODBARRAS = item.codBarra;
    i.COD_TOTALIZADOR = venda.codigoTotalizador ? venda.codigoTotalizador(item.cst, item.aliquota) : QString();
    const data::CupomFormaInsert f{fiscal::codigoNaoFiscalItem(o, numero, 1), codigo, QStringLiteral("DINHEIRO"),
                                   item.total, 1, QStringLiteral("CUPOM FISCAL")};
    QSqlQuery volume(s.local.handle());
    data::ResultadoSP r = sp.spCupom(c);
    if (r.ok())
        r = sp.spCupom_Item(i);
    if (r.ok())
        r = sp.spCupom_Forma(f);
    // Adding the difference to volume brings EF − EI − volume to zero, so the next call does not
    // sell the same difference again.
    if (r.ok() && !executar(volume, QStringLiteral("update posto_bico_movimento set volume = volume + ? where cod_bico = ?"),
                            {valorSql(diferenca), bico}, s.prompts, QStringLiteral("Encerrantes")))
        r.erro = QStringLiteral("posto_bico_movimento");
    if (!r.ok() || !t.commit()) {
        if (!r.erro.isEmpty())
            s.prompts.message(r.erro, QStringLiteral("Erro"), PromptIcon::Error);
        return false;
    }
    // The grand total is asked for until it is not "ERRO" or the operator declines; its value is
    // not used.
    for (;;) {
        const QString total = s.ecf.EcfGrandeTotal(fiscal::EcfModelo);
        if (total != QLatin1String("ERRO")
            || !s.prompts.question(QStringLiteral("Erro ao verificar totalizador do ECF!\rMensagem: ") + total
                                       + QStringLiteral("\rDeseja tentar outra vez?"),
                                   QStringLiteral("Erro"), PromptIcon::Error))
            break;
    }
    if (venda.encerrar)
        venda.encerrar();
    return true;
}

QString linhaAbastecimentoPendente(const QString& bomba, const QString& bico, Decimal ei, Decimal ef)
{
    // Meter values as two-place text, digits only, zero-filled to six.
    auto medidor = [](Decimal v) { return fiscal::zerosEsquerda(fiscal::somenteDigitos(v.toString(2)), 6); };
    return QStringLiteral("Bomba ") + bomba.trimmed() + QStringLiteral(" Bico ") + bico.trimmed()
           + QStringLiteral(", EI=") + medidor(ei) + QStringLiteral(", EF=") + medidor(ef);
}

// The report is printed even when no dispensing is pending.
bool relatorioAbastecimentosPendentes(ServicosCaixa& s)
{
    QSqlQuery q(s.local.handle());
    if (!executar(q,
                  QStringLiteral("select bomba, bico, ei, ef from posto_abastecimento where situacao = 0 "
                                 "order by codigo"),
                  {}, s.prompts, QStringLiteral("Abastecimentos")))
        return false;
    QStringList linhas;
    while (q.next())
        linhas << linhaAbastecimentoPendente(q.value(0).toString(), q.value(1).toString(),
                                             data::decimalDe(q.value(2)), data::decimalDe(q.value(3)));
    return imprimirGerencial(s, QStringLiteral("ABASTECIMENTOS PENDENTES"), linhas, TipoNaoFiscal::RelatorioAbertura);
}

QString referenciaAbastecimento(const AbastecimentoPendente& a)
{
    // Zero-fills before dropping non-digits, unlike linhaAbastecimentoPendente, so the separator
    // takes one of the six places.
    auto medidor = [](Decimal v) { return fiscal::somenteDigitos(fiscal::zerosEsquerda(v.toString(2), 6)); };
    return QStringLiteral("Bomba") + a.bomba.trimmed() + QStringLiteral("Bico") + a.bico.trimmed()
           + QStringLiteral("EI") + medidor(a.ei) + QStringLiteral("EF") + medidor(a.ef);
}

// For each pre-sale: claim it, open a coupon, register its lines and cancel the coupon. Then, in
// one server transaction, set situation 3 and release the claim. A failed claim or coupon opening
// returns false, and the remaining pre-sales are not handled.
bool purgarPreVendas(const std::vector<PreVendaPendente>& preVendas, data::Database& servidor, VendaPurga& venda,
                     Prompts& prompts, bool fechamento, const QString& caixa)
{
    backoffice::Reservas reservas(servidor, caixa);
    backoffice::EscritaServidor escrita(servidor);
    for (const PreVendaPendente& pv : preVendas) {
        // A pre-sale another checkout is selling right now is not ours to purge.
        const auto reserva = reservas.reservar(QStringLiteral("C000074"), pv.codigo);
        // A pre-sale held by another checkout is skipped without a message.
        if (reserva.tipo == backoffice::Reservas::Resultado::Tipo::EmAtendimento)
            continue;
        // Any other claim failure stops the whole purge.
        if (!reserva.ok()) {
            prompts.message((fechamento ? QStringLiteral("não") : QStringLiteral("Não"))
                                + QStringLiteral(" foi possível cancelar as pré-vendas!\rO sistema repetirá o "
                                                 "processo após a emissão da redução Z!"),
                            QStringLiteral("Atenção"), PromptIcon::Warning);
            return false;
        }
        venda.aguarde((fechamento ? QStringLiteral("Aguarde! Cancelando pré-venda nº ")
                                  : QStringLiteral("Aguarde cancelando pré-venda nº "))
                      + pv.codigo + QStringLiteral("..."));
        // The claim is released before giving up, since nothing was printed for it.
        if (!venda.abreVenda(false)) {
            reservas.liberar(QStringLiteral("C000074"), pv.codigo);
            prompts.message((fechamento ? QStringLiteral("não") : QStringLiteral("Não"))
                                + QStringLiteral(" foi possível cancelar as pré-vendas!\rO sistema repetirá o "
                                                 "processo após a emissão da redução Z!"),
                            QStringLiteral("Atenção"), PromptIcon::Warning);
            return false;
        }
        QSqlQuery q(servidor.handle());
        // If the lines cannot be read, the error is shown and the coupon is still cancelled,
        // without items.
        if (executar(q,
                     QStringLiteral("select prod.produto, orc.unidade, prod.cst, prod.aliquota, orc.codproduto, "
                                    "prod.codbarra, orc.qtde, orc.unitario, orc.total, orc.desconto, orc.acrescimo "
                                    "from c000075 orc, c000025 prod where orc.codproduto = prod.codigo and "
                                    "orc.numeronota = ? and orc.data = ?"),
                     {pv.codigo, pv.data}, prompts, QStringLiteral("Pré-Vendas")))
            while (q.next()) {
                // The pre-sale's discount and surcharge are of the whole line; the coupon keeps
                // them per unit.
                const Decimal qtde = data::decimalDe(q.value(6));
                // Discount and surcharge go per unit: a line discount of 3.00 on 4 units gives
                // 0.75.
                venda.registraItem({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                    q.value(5).toString(), data::decimalDe(q.value(3)), q.value(4).toInt(), qtde,
                                    data::decimalDe(q.value(7)), data::decimalDe(q.value(8)),
                                    valorUnitarioDaLinha(data::decimalDe(q.value(9)), qtde),
                                    valorUnitarioDaLinha(data::decimalDe(q.value(10)), qtde)});
            }
        // Ten-digit codes go past an int: the reference pads the code as text.
        venda.cancelaCupom(QStringLiteral("PV") + fiscal::zerosEsquerda(pv.codigo.trimmed(), 10));
        // Marked cancelled so that it is purged once, not again every day; only while still open.
        const backoffice::ResultadoEscrita r = escrita.transacao([&](backoffice::PassoServidor& p) {
            // The claim delete runs whenever the update ran without error, also when the pre-sale
            // was no longer in situation 1.
            backoffice::ResultadoEscrita u =
                p.executar(QStringLiteral("update c000074 set situacao = 3 where codigo = ? and situacao = 1"), {pv.codigo});
            if (!u.ok())
                return u;
            return p.executar(QStringLiteral("delete from PDV_RESERVA where TABELA = 'C000074' and CODIGO = ? and CAIXA = ?"),
                              {pv.codigo, caixa});
        });
        // A failed transaction leaves the claim in place, so it is released on its own.
        if (!r.ok())
            reservas.liberar(QStringLiteral("C000074"), pv.codigo);
    }
    return true;
}

// A zero or negative quantity, or a zero value, gives zero; otherwise the value is divided by the
// quantity, e.g. 3.00 over 4 gives 0.75.
Decimal valorUnitarioDaLinha(Decimal valorLinha, Decimal quantidade)
{
    if (!(quantidade > Decimal()) || valorLinha.isZero())
        return Decimal();
    return valorLinha / quantidade;
}

bool purgarAbastecimentos(const std::vector<AbastecimentoPendente>& abastecimentos, data::Database& local,
                          VendaPurga& venda, Prompts& prompts, bool fechamento)
{
    // Each dispensing gets a coupon that is opened, given its line and cancelled with a reference
    // naming pump, nozzle and meters; its situation is not changed here.
    for (const AbastecimentoPendente& a : abastecimentos) {
        venda.aguarde(fechamento ? QStringLiteral("Aguarde! Registrando abastecimento pendente...")
                                 : QStringLiteral("Aguarde registrando abastecimento pendente..."));
        if (!venda.abreVenda(true)) {
            prompts.message(QStringLiteral("Não foi possível cancelar os abastecimentos!\rO sistema repetirá o "
                                           "processo após a emissão da redução Z!"),
                            QStringLiteral("Atenção"), PromptIcon::Warning);
            return false;
        }
        QSqlQuery q(local.handle());
        // Read again with situation 0: a dispensing no longer pending registers no line, yet its
        // coupon is still cancelled.
        if (executar(q,
                     QStringLiteral("select estoque.nome, estoque.unidade, estoque.cst, estoque.aliquota, "
                                    "p.cod_produto, estoque.cod_barra, p.qtde, p.unitario, p.total "
                                    "from posto_abastecimento p, estoque where p.cod_produto = estoque.codigo "
                                    "and p.situacao = 0 and p.codigo = ?"),
                     {a.codigo}, prompts, QStringLiteral("Abastecimentos"))
            && q.next())
            venda.registraItem({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(5).toString(), data::decimalDe(q.value(3)), q.value(4).toInt(),
                                data::decimalDe(q.value(6)), data::decimalDe(q.value(7)), data::decimalDe(q.value(8)),
                                Decimal(), Decimal(), a.codigo});
        venda.cancelaCupom(referenciaAbastecimento(a));
    }
    return true;
}

} // namespace valdoria::cash
