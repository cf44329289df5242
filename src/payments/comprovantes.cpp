/*
 * Queries card (CUPOM_TEF) and PIX (CUPOM_NUMARIX) transactions into generic tables of uppercase
 * column names and rows, with a footer holding the total. It also lists this checkout's pending
 * POS cloud charges, turns a row map into receipt lines, and runs card reversals through the TEF
 * program's files. A reversal lives in ESTORNO_TEF_PENDENTE from solicitar until verificar finds
 * the program's answer file and settles it. Because pendente refuses a second request while a row
 * exists, there is one reversal at a time.
 */
#include "payments/comprovantes.h"

#include "data/database.h"
#include "payments/cobrancapos.h"
#include "platform/inifile.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <set>

namespace valdoria::payments {

namespace {

// The two placeholders are the start and end dates, compared against the date part of the PIX
// receipt time.
const QString ColunasPix = QStringLiteral(
    "SELECT DISTINCT CP.SERIE_CUPOM AS SERIE, CUPOM.NUMERO_FISCAL AS CUPOM, CP.FMP_STATUS AS STATUS, "
    "CP.FMP_PAGADOR_NOME AS NOME, CP.FMP_PAGADOR_DOCUMENTO AS DOCUMENTO, CP.FMP_COBRANCA_VALOR_RECEBIDO AS VALOR, "
    "CP.FMP_PAGAMENTO_DATA AS DATA, CP.DESCRICAO, CP.ID, CP.CONTA_RECEBIMENTO, CP.CHAVE_NFCE_RECEBIMENTO, "
    "CP.NFCE_XML_RECEBIMENTO FROM CUPOM_NUMARIX CP LEFT OUTER JOIN CUPOM ON CUPOM.NUMERO = CP.NUMERO_CUPOM "
    "WHERE CAST(CP.DATA_RECEBIMENTO_PIX AS DATE) BETWEEN ? AND ?");

// The column list is kept apart from the join so the total query can reuse JuncaoCartao with a
// different select.
const QString ColunasCartao = QStringLiteral(
    "SELECT DISTINCT CUPOM.NUMERO_FISCAL AS CUPOM, CT.SERIE_CUPOM AS SERIE, CT.STATUS, CT.COD_AUTORIZACAO, CT.NSU, "
    "CT.VALOR, CT.FORMA_PGTO AS TIPO, CT.BANDEIRA, CT.REDE, CT.REF, CT.CNPJ_CREDENCIADORA, "
    "CT.DATA_HORA_TRANSACAO AS DATA, CT.ID, CT.TIPO_MAQUININHA, CT.DESCRICAO, CT.CONTA_RECEBIMENTO, "
    "CT.CHAVE_NFCE_RECEBIMENTO, CT.NFCE_XML_RECEBIMENTO ");
// Rows still waiting and cancelled rows never enter the card list or its total.
const QString JuncaoCartao = QStringLiteral(
    "FROM CUPOM_TEF CT LEFT OUTER JOIN CUPOM ON CUPOM.NUMERO = CT.NUMERO_CUPOM "
    "WHERE CAST(CT.DATA_HORA_TRANSACAO AS DATE) BETWEEN ? AND ? AND (CT.STATUS <> 'CANCELADO') "
    "AND (CT.STATUS <> 'AGUARDANDO')");

// Parameters are bound positionally in list order, so their order must follow the placeholders in
// sql.
bool rodar(QSqlQuery& q, const QString& sql, const QVariantList& parametros, QString& erro)
{
    if (!q.prepare(sql)) {
        erro = q.lastError().text();
        return false;
    }
    for (const QVariant& v : parametros)
        q.addBindValue(v);
    if (!q.exec()) {
        erro = q.lastError().text();
        return false;
    }
    return true;
}

// Column names come from the record before any row is read. They are uppercased, so lookups by
// name must use uppercase. The result is always ok.
Resultado<TabelaComprovantes> tabelaDe(QSqlQuery& q)
{
    TabelaComprovantes t;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        t.colunas << r.fieldName(i).toUpper();
    while (q.next()) {
        QVariantList linha;
        for (int i = 0; i < r.count(); ++i)
            linha << q.value(i);
        t.linhas.push_back(std::move(linha));
    }
    return Resultado<TabelaComprovantes>::ok(std::move(t));
}

Decimal somaDe(QSqlQuery& q)
{
    // SUM over no rows is SQL NULL; that, or any text Decimal cannot parse, falls back to
    // Decimal().
    return q.next() ? Decimal::parse(q.value(0).toString()).value_or(Decimal()) : Decimal();
}

QString texto(const QVariantMap& m, const char* nome)
{
    // A missing key gives an empty string, so a receipt line shows only its label.
    return m.value(QLatin1String(nome)).toString().trimmed();
}

QString valorTexto(const QVariant& v)
{
    // Values that do not parse are printed as Decimal() in Brazilian format.
    return Decimal::parse(v.toString()).value_or(Decimal()).toBrazilian(2);
}

} // namespace

QVariant TabelaComprovantes::valor(std::size_t linha, const QString& nome) const
{
    const int c = coluna(nome);
    // An unknown column, shown by a negative index, or a row past the end gives an invalid
    // QVariant.
    return linha < linhas.size() && c >= 0 ? linhas[linha].value(c) : QVariant();
}

Resultado<TabelaComprovantes> ConsultaComprovantes::buscar(const FiltroComprovantes& f)
{
    QString erro;
    // Each branch binds these two dates first, in from-to order.
    const QVariantList datas{f.de, f.ate};
    QSqlQuery q(db_.handle());
    if (f.pix) {
        // The PIX total covers the whole date range and uses no other filter.
        if (!rodar(q, ColunasPix + QStringLiteral(" ORDER BY ID"), datas, erro))
            return Resultado<TabelaComprovantes>::falha(erro);
        auto t = tabelaDe(q);
        QSqlQuery s(db_.handle());
        if (!rodar(s, QStringLiteral("SELECT SUM(FMP_COBRANCA_VALOR_RECEBIDO) FROM CUPOM_NUMARIX "
                                     "WHERE CAST(DATA_RECEBIMENTO_PIX AS DATE) BETWEEN ? AND ?"),
                   datas, erro))
            return Resultado<TabelaComprovantes>::falha(erro);
        t->rodape = QStringLiteral("Total de recebimento PIX: ") + somaDe(s).toBrazilian(2);
        return t;
    }
    if (f.status == QLatin1String("CANCELADO")) {
        // Cancelled charges use a plain listing without the coupon join, and this result has no
        // footer.
        if (!rodar(q, QStringLiteral("SELECT ID, STATUS, MOTIVO_ERRO, VALOR, FORMA_PGTO AS TIPO, DATA_HORA_TRANSACAO AS DATA, "
                                     "TIPO_MAQUININHA, DESCRICAO FROM CUPOM_TEF WHERE CAST(DATA_HORA_TRANSACAO AS DATE) "
                                     "BETWEEN ? AND ? AND (STATUS = 'CANCELADO')"),
                   datas, erro))
            return Resultado<TabelaComprovantes>::falha(erro);
        return tabelaDe(q);
    }
    // The conditions shared by the list and its total; the list compares the coupon and the
    // reference exactly, the total by pattern.
    QString condicoes;
    QVariantList parametros = datas;
    if (!f.tipo.isEmpty() && f.tipo != QLatin1String("TODOS")) {
        condicoes += QStringLiteral(" AND (CT.FORMA_PGTO = ?)");
        parametros << f.tipo;
    }
    if (f.status == QLatin1String("RECEBIMENTO")) {
        // RECEBIMENTO selects receivables payments by their filled CONTA_RECEBIMENTO, in place of
        // a status filter.
        condicoes += QStringLiteral(" AND (CT.CONTA_RECEBIMENTO <> '')");
    } else if (!f.status.isEmpty() && f.status != QLatin1String("TODOS")) {
        condicoes += QStringLiteral(" AND (CT.STATUS = ?)");
        parametros << f.status;
    }
    if (!f.rede.trimmed().isEmpty()) {
        condicoes += QStringLiteral(" AND (UPPER(CT.REDE) LIKE ?)");
        // The network matches as a case-insensitive substring, e.g. "cie" becomes "%CIE%".
        parametros << QStringLiteral("%") + f.rede.trimmed().toUpper() + QStringLiteral("%");
    }
    // From here the list and the total diverge. A coupon "12" lists only NUMERO_FISCAL = '12',
    // while the total sums every coupon containing "12", such as "112", so the footer can cover
    // more rows than are shown.
    QString lista = condicoes, total = condicoes;
    QVariantList pLista = parametros, pTotal = parametros;
    if (!f.cupom.trimmed().isEmpty()) {
        lista += QStringLiteral(" AND (CUPOM.NUMERO_FISCAL = ?)");
        pLista << f.cupom.trimmed();
        total += QStringLiteral(" AND (UPPER(CUPOM.NUMERO_FISCAL) LIKE ?)");
        pTotal << QStringLiteral("%") + f.cupom.trimmed().toUpper() + QStringLiteral("%");
    }
    if (!f.ref.trimmed().isEmpty()) {
        lista += QStringLiteral(" AND (CT.REF = ?)");
        pLista << f.ref.trimmed();
        total += QStringLiteral(" AND (UPPER(CT.REF) LIKE ?)");
        pTotal << QStringLiteral("%") + f.ref.trimmed().toUpper() + QStringLiteral("%");
    }
    // Column 13 of ColunasCartao is CT.ID, so rows come in charge id order.
    if (!rodar(q, ColunasCartao + JuncaoCartao + lista + QStringLiteral(" ORDER BY 13"), pLista, erro))
        return Resultado<TabelaComprovantes>::falha(erro);
    auto t = tabelaDe(q);
    QSqlQuery s(db_.handle());
    if (!rodar(s, QStringLiteral("SELECT SUM(CT.VALOR) AS VALOR_TOTAL_TEF ") + JuncaoCartao + total, pTotal, erro))
        return Resultado<TabelaComprovantes>::falha(erro);
    t->rodape = QStringLiteral("Total de recebimento TEF: ") + somaDe(s).toBrazilian(2);
    return t;
}

Resultado<TabelaComprovantes> cobrancasPosPendentes(CobrancasPOS& pos)
{
    // A cloud failure is passed on with its error text.
    auto lista = pos.nuvem().listar();
    if (!lista)
        return Resultado<TabelaComprovantes>::falha(lista.erro);
    // Only this checkout's own charges: others belong to other checkouts of the account.
    std::set<QString> minhas;
    // References this checkout is waiting on; cloud charges not among them are left out.
    for (const QString& ref : pos.referenciasAguardando())
        minhas.insert(ref);
    TabelaComprovantes t;
    t.colunas = {QStringLiteral("ID_DOCUMENTO"), QStringLiteral("FORMA_PGTO"), QStringLiteral("PARCELAS"),
                 QStringLiteral("VALOR"), QStringLiteral("CODIGO")};
    for (const CobrancaPendentePos& c : *lista)
        if (minhas.count(c.idDocumento))
            t.linhas.push_back({c.idDocumento, c.formaPgto, c.parcelas, c.valor.toString(2), c.codigo});
    return Resultado<TabelaComprovantes>::ok(std::move(t));
}

QStringList comprovantePix(const QVariantMap& l)
{
    // Fields are read from a map keyed by CUPOM_NUMARIX column names plus NUMERO_FISCAL, and are
    // trimmed.
    return {QStringLiteral("   [COMPROVANTE DE PAGAMENTO DO PIX]"),
            QStringLiteral("--------------------------------------"),
            QStringLiteral("          ID DA TRANSAÇÃO"),
            QStringLiteral(" ") + texto(l, "FMP_PAGAMENTO_TRANSACAO_ID"),
            QStringLiteral(" "),
            QStringLiteral("        PAGADOR: ") + texto(l, "FMP_PAGADOR_NOME"),
            QStringLiteral("          VALOR: R$") + valorTexto(l.value(QStringLiteral("FMP_COBRANCA_VALOR_RECEBIDO"))),
            QStringLiteral("      DOCUMENTO: ") + texto(l, "FMP_PAGADOR_DOCUMENTO"),
            QStringLiteral(" DATA PAGAMENTO: ") + texto(l, "FMP_PAGAMENTO_DATA"),
            QStringLiteral("          CONTA: ") + texto(l, "FMP_PAGADOR_CONTA"),
            QStringLiteral("          CUPOM: ") + texto(l, "NUMERO_FISCAL"),
            QStringLiteral("         STATUS: ") + texto(l, "FMP_STATUS"),
            QStringLiteral("-")};
}

QStringList resumoCartao(const QVariantMap& l)
{
    // The authorization code appears twice, under the transaction id heading and on its own line.
    return {QStringLiteral("   [COMPROVANTE DA TRANSAÇÃO TEF]"),
            QStringLiteral("--------------------------------------"),
            QStringLiteral("          ID DA TRANSAÇÃO"),
            QStringLiteral(" ") + texto(l, "COD_AUTORIZACAO"),
            QStringLiteral(" "),
            QStringLiteral("          VALOR: R$") + valorTexto(l.value(QStringLiteral("VALOR"))),
            QStringLiteral(" COD. AUTORIZA.: ") + texto(l, "COD_AUTORIZACAO"),
            QStringLiteral("            NSU: ") + texto(l, "NSU"),
            QStringLiteral("            REF: ") + texto(l, "REF"),
            QStringLiteral("       BANDEIRA: ") + texto(l, "BANDEIRA"),
            QStringLiteral("          CUPOM: ") + texto(l, "NUMERO_FISCAL"),
            QStringLiteral(" DATA PAGAMENTO: ")
                + l.value(QStringLiteral("DATA_HORA_TRANSACAO")).toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
            QStringLiteral("         STATUS: ") + texto(l, "STATUS"),
            QStringLiteral("-")};
}

EstornosTEF::EstornosTEF(data::Database& local, ProgramaTEF programa, std::function<QDateTime()> agora)
    : db_(local), programa_(std::move(programa)), agora_(std::move(agora))
{
}

std::optional<int> EstornosTEF::pendente()
{
    QSqlQuery q(db_.handle());
    // The oldest pending reversal is taken; a query failure looks the same as none pending.
    if (q.exec(QStringLiteral("select first 1 ID_COBRANCA from ESTORNO_TEF_PENDENTE order by DATA_HORA")) && q.next())
        return q.value(0).toInt();
    return std::nullopt;
}

Resultado<int> EstornosTEF::solicitar(const CobrancaTEF& c)
{
    // Only one reversal may be in flight, because the answer file names no charge id of ours.
    if (pendente())
        return Resultado<int>::falha(QStringLiteral("Aguarde o retorno do estorno em andamento."));
    // The files of an earlier exchange must not pass for this one's.
    for (const QString& nome : {ArquivosTEF::RetornoCancelamento, ArquivosTEF::ComprovanteCliente,
                                ArquivosTEF::ComprovanteEstabelecimento})
        if (QFile::exists(programa_.arquivo(nome)) && !QFile::remove(programa_.arquivo(nome)))
            return Resultado<int>::falha(QStringLiteral("não foi possível apagar ") + programa_.arquivo(nome));
    {
        // The pending row is committed before the request file is written, so an answer can be
        // matched even if the checkout stops in between.
        QSqlQuery q(db_.handle());
        data::Transaction t(db_);
        q.prepare(QStringLiteral("insert into ESTORNO_TEF_PENDENTE (ID_COBRANCA, NSU, DATA_HORA) values (?, ?, ?)"));
        q.addBindValue(c.id);
        q.addBindValue(c.nsu);
        q.addBindValue(agora_());
        if (!t.active() || !q.exec() || !t.commit())
            return Resultado<int>::falha(t.error().isEmpty() ? q.lastError().text() : t.error());
    }
    SolicitacaoEstorno pedido{c.nsu, c.codAutorizacao, c.valor.toString(2),
                              c.dataHora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")), c.rede, c.ref};
    // When the request file cannot be written, the pending row is deleted again so a new request
    // is allowed.
    if (!EstornoTEF(programa_).solicitar(pedido)) {
        QSqlQuery q(db_.handle());
        q.prepare(QStringLiteral("delete from ESTORNO_TEF_PENDENTE where ID_COBRANCA = ?"));
        q.addBindValue(c.id);
        q.exec();
        return Resultado<int>::falha(QStringLiteral("não foi possível gravar ")
                                     + programa_.arquivo(ArquivosTEF::SolicitacaoCancelamento));
    }
    return Resultado<int>::ok(c.id);
}

EstornosTEF::Resposta EstornosTEF::verificar()
{
    Resposta r;
    const QString caminho = programa_.arquivo(ArquivosTEF::RetornoCancelamento);
    // With no answer file yet, r goes back as it was built.
    if (!QFile::exists(caminho))
        return r;
    QString nsuPedido;
    {
        QSqlQuery q(db_.handle());
        // r.idCobranca and nsuPedido are filled only when a pending row exists.
        if (q.exec(QStringLiteral("select first 1 ID_COBRANCA, NSU from ESTORNO_TEF_PENDENTE order by DATA_HORA")) && q.next()) {
            r.idCobranca = q.value(0).toInt();
            nsuPedido = q.value(1).toString().trimmed();
        }
    }
    IniFile ini(caminho);
    // The answer is an INI file: section RetornoDadosCancelamentoTef, keys Status and
    // NSUTransacaoCancelada.
    const QString secao = QStringLiteral("RetornoDadosCancelamentoTef");
    const QString status = ini.readString(secao, QStringLiteral("Status")).trimmed();
    r.nsu = ini.readString(secao, QStringLiteral("NSUTransacaoCancelada")).trimmed();
    const auto ler = [this](const QString& nome) {
        QFile f(programa_.arquivo(nome));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const auto apagar = [&] {
        for (const QString& nome : {ArquivosTEF::RetornoCancelamento, ArquivosTEF::ComprovanteCliente,
                                    ArquivosTEF::ComprovanteEstabelecimento})
            QFile::remove(programa_.arquivo(nome));
    };
    // An answer with no pending request has its files deleted, so it cannot later be taken for a
    // new request's answer.
    if (r.idCobranca == 0) {
        // Nobody asked: an answer of no reversal of ours.
        r.situacao = Situacao::Outra;
        r.erro = QStringLiteral("Retorno de estorno sem solicitação pendente.");
        apagar();
        return r;
    }
    // A refusal clears the pending row and then the files. If the delete fails, the files stay and
    // the next poll reads them again.
    if (status == QLatin1String("Erro")) {
        QSqlQuery q(db_.handle());
        q.prepare(QStringLiteral("delete from ESTORNO_TEF_PENDENTE where ID_COBRANCA = ?"));
        q.addBindValue(r.idCobranca);
        if (!q.exec()) {
            r.situacao = Situacao::Outra;
            r.erro = q.lastError().text();
            return r;
        }
        apagar();
        r.situacao = Situacao::Recusada;
        return r;
    }
    // Any other Status leaves the files and the pending row untouched, and a later poll reads the
    // file again.
    if (status != QLatin1String("Sucesso"))
        return r;
    // An answer for another NSU is discarded with its files, but the pending row stays, still
    // waiting for its own answer.
    if (r.nsu != nsuPedido) {
        r.situacao = Situacao::Outra;
        r.erro = QStringLiteral("O retorno do TEF é do NSU %1, mas o estorno pedido foi do NSU %2.").arg(r.nsu, nsuPedido);
        apagar();
        return r;
    }
    // Receipts are read before anything is deleted; a missing receipt file gives an empty text.
    r.comprovanteCliente = ler(ArquivosTEF::ComprovanteCliente);
    r.comprovanteEstabelecimento = ler(ArquivosTEF::ComprovanteEstabelecimento);
    data::Transaction t(db_);
    QSqlQuery q(db_.handle());
    // The charge becomes ESTORNADA with the reversal's NSU, and the pending row is deleted in the
    // same transaction, so neither change lands without the other.
    q.prepare(QStringLiteral("UPDATE CUPOM_TEF SET STATUS = 'ESTORNADA', NSU_CANCELAMENTO = ? WHERE ID = ?"));
    q.addBindValue(r.nsu);
    q.addBindValue(r.idCobranca);
    QSqlQuery d(db_.handle());
    d.prepare(QStringLiteral("delete from ESTORNO_TEF_PENDENTE where ID_COBRANCA = ?"));
    d.addBindValue(r.idCobranca);
    if (!t.active() || !q.exec() || !d.exec() || !t.commit()) {
        r.situacao = Situacao::Outra;
        r.erro = QStringLiteral("Erro ao inserir na tabela TEF\r\n\r\n")
                 + (t.error().isEmpty() ? q.lastError().text() + d.lastError().text() : t.error());
        return r;   // the answer stays for the next try
    }
    // Only now, with the answer recorded, may its files go.
    apagar();
    r.situacao = Situacao::Estornada;
    return r;
}

} // namespace valdoria::payments
