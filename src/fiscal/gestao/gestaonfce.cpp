/*
 * Lists and manages the rows of the local NFCE table. ListaNFCe selects rows by number or by
 * period, optionally for one customer, in a chosen order. OperacoesNFCe loads a row's XML file,
 * checks it against the row's key and digest, and transmits it to SEFAZ or queries it there
 * through nfce::SefazNFCe. Query answers go through decidirConsulta, which chooses one action
 * without touching the database; registrarAutorizacao or the cancellation update then applies it,
 * and every update is guarded by the situation read before, so a row changed in the meantime is
 * left alone. enviarPendentes queries each waiting row first and transmits only when SEFAZ does
 * not know it.
 */
#include "gestaonfce.h"
#include "data/consulta.h"

#include "data/database.h"
#include "fiscal/nfce/gravacao.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::fiscal::gestao {

using nfce::Envio;

namespace {

bool executar(QSqlQuery& q, const QString& sql, const QVariantList& parametros, QString* erro = nullptr)
{
    // Forward-only, because every query here reads its rows once, in order.
    q.setForwardOnly(true);
    return data::executar(q, sql, parametros, erro);
}

Decimal decimal(const QVariant& v)
{
    // A null column gives the default Decimal; text that parses is used exactly, and only
    // otherwise is the value taken through a double.
    if (v.isNull())
        return {};
    if (const auto d = Decimal::parse(v.toString()))
        return *d;
    return Decimal::fromDouble(v.toDouble());
}

QVariant textoOuNulo(const QString& t)
{
    // An empty text becomes a typed null QString, so the column gets NULL rather than an empty
    // string.
    return t.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(t);
}

// The column order here is the index order read by lerLinha; the two must change together. The
// trailing blank lets a where clause be appended directly.
const QString ColunasLinha = QStringLiteral(
    "select CODIGO, NUMERO, DATA, DATA_SAIDA, MODELO_NF, SERIE_NF, CFOP, TOTAL_NOTA, BASE_CALCULO, VALOR_ICMS, "
    "NFE_SITUACAO, CODCLIENTE, CHAVE, DIGEST_VALUE_NFCE, NFE_XML, CODIGO_CUPOM, PROTOCOLO_NFCE from NFCE ");

LinhaNFCe lerLinha(const QSqlQuery& q)
{
    LinhaNFCe l;
    l.codigo = q.value(0).toString().trimmed();
    l.numero = q.value(1).toString().trimmed();
    l.data = q.value(2).toDateTime();
    l.dataSaida = q.value(3).toDateTime();
    l.modelo = q.value(4).toString().trimmed();
    l.serie = q.value(5).toString().trimmed();
    l.cfop = q.value(6).toString().trimmed();
    l.totalNota = decimal(q.value(7));
    l.baseCalculo = decimal(q.value(8));
    l.valorIcms = decimal(q.value(9));
    // A null situation or customer code reads as 0.
    l.situacao = q.value(10).toInt();
    l.codCliente = q.value(11).toInt();
    l.chave = q.value(12).toString().trimmed();
    l.digest = q.value(13).toString().trimmed();
    l.arquivoXml = q.value(14).toString().trimmed();
    l.codigoCupom = q.value(15).toString().trimmed();
    l.protocolo = q.value(16).toString().trimmed();
    return l;
}

QString colunaDaOrdem(Ordem o)
{
    switch (o) {
    case Ordem::Numero: return QStringLiteral("NUMERO");
    case Ordem::Data: return QStringLiteral("DATA");
    case Ordem::DataSaida: return QStringLiteral("DATA_SAIDA");
    case Ordem::Modelo: return QStringLiteral("MODELO_NF");
    case Ordem::Serie: return QStringLiteral("SERIE_NF");
    case Ordem::Cfop: return QStringLiteral("CFOP");
    case Ordem::TotalNota: return QStringLiteral("TOTAL_NOTA");
    case Ordem::BaseCalculo: return QStringLiteral("BASE_CALCULO");
    case Ordem::ValorIcms: return QStringLiteral("VALOR_ICMS");
    }
    // Reached only for a value outside the enumeration; it falls back to ordering by number.
    return QStringLiteral("NUMERO");
}

QString nomeAmbiente(int tpAmb)
{
    // 1 and 2 are named; any other value is shown with its number, e.g. "desconhecido (3)".
    return tpAmb == 1 ? QStringLiteral("produção") : tpAmb == 2 ? QStringLiteral("homologação")
                                                                : QStringLiteral("desconhecido (%1)").arg(tpAmb);
}

const QString Atualizada = QStringLiteral("Situação da NFC-e atualizada de acordo com a receita!");

} // namespace

BotoesSituacao botoesPorSituacao(int s)
{
    // Six flags per situation, in the order of BotoesSituacao's members. Situation 5 leaves the
    // last one unset (nullopt), and any situation not listed gets every flag false.
    switch (s) {
    case 3: return {true, false, false, false, false, false};
    case 4: return {true, true, false, false, true, false};
    case 5: return {false, true, false, false, false, std::nullopt};
    case 6: return {false, false, true, true, true, true};
    case 7: return {true, true, false, false, false, false};
    case 8: return {false, false, true, true, false, false};
    case 9: return {false, false, true, true, true, false};
    default: return {false, false, false, false, false, false};
    }
}

QString legendaSituacao(int s)
{
    // Only situations 3, 6 and 8 have a legend; every other situation gets an empty text.
    switch (s) {
    case 3: return QStringLiteral("Aguardando Envio/Contingência");
    case 6: return QStringLiteral("Aceita/Emitida");
    case 8: return QStringLiteral("Cancelada");
    default: return {};
    }
}

std::optional<Ordem> ordemDaColuna(const QString& coluna)
{
    static const std::pair<const char*, Ordem> tabela[] = {
        {"numero", Ordem::Numero}, {"data", Ordem::Data}, {"data_saida", Ordem::DataSaida},
        {"modelo", Ordem::Modelo}, {"serie", Ordem::Serie}, {"cfop", Ordem::Cfop},
        {"total_nota", Ordem::TotalNota}, {"base_calculo", Ordem::BaseCalculo}, {"valor_icms", Ordem::ValorIcms},
    };
    // Names are matched after trimming and lower-casing, so " DATA_SAIDA" gives Ordem::DataSaida;
    // an unknown name gives nullopt.
    const QString c = coluna.trimmed().toLower();
    for (const auto& [nome, ordem] : tabela)
        if (c == QLatin1String(nome))
            return ordem;
    return std::nullopt;
}

TotaisNFCe totais(const std::vector<LinhaNFCe>& linhas)
{
    TotaisNFCe t;
    // Every row counts as listed, but only sent and cancelled rows are counted and summed; rows in
    // any other situation appear only in listados.
    t.listados = int(linhas.size());
    for (const LinhaNFCe& l : linhas) {
        if (l.situacao == nfce::SituacaoEnviada) {
            ++t.emitidos;
            t.valorEmitidos = t.valorEmitidos + l.totalNota;
        } else if (l.situacao == nfce::SituacaoCancelada) {
            ++t.cancelados;
            t.valorCancelados = t.valorCancelados + l.totalNota;
        }
    }
    return t;
}

Resultado<std::vector<LinhaNFCe>> ListaNFCe::listar(const FiltroNFCe& f) const
{
    using R = Resultado<std::vector<LinhaNFCe>>;
    QString numero = f.numero.trimmed();
    static const QRegularExpression digitos(QStringLiteral("^[0-9]{1,9}$"));
    // A number must be one to nine digits after trimming: "12a" or a ten-digit number is refused
    // before any query.
    if (!numero.isEmpty() && !digitos.match(numero).hasMatch())
        return R::falha(QStringLiteral("Número da NFC-e inválido: ") + numero);
    // The number is zero-padded to nine digits, e.g. "123" becomes "000000123", to compare with
    // the stored NUMERO.
    numero = numero.rightJustified(9, QLatin1Char('0'));
    // An all-zero number such as "0" counts as no number at all, so the period filter is used
    // instead.
    const bool porNumero = !f.numero.trimmed().isEmpty() && numero != QStringLiteral("000000000");

    QString sql = ColunasLinha;
    QVariantList parametros;
    if (porNumero) {
        // A search by number ignores the period entirely.
        sql += QStringLiteral("where CODIGO is not null and NUMERO = ?");
        parametros << numero;
    } else {
        // Whole days: a timestamp of the last day's 23:59 is inside, the next midnight is not.
        sql += QStringLiteral("where DATA >= ? and DATA < ?");
        // For a period ending on day D, the upper bound is midnight of D + 1, which is excluded.
        parametros << QDateTime(f.inicio, QTime(0, 0)) << QDateTime(f.fim.addDays(1), QTime(0, 0));
    }
    // The customer filter is added in both cases, by number and by period.
    if (f.cliente) {
        sql += QStringLiteral(" and CODCLIENTE = ?");
        parametros << *f.cliente;
    }
    // A chosen column is followed by CODIGO so equal values keep a stable order; with no choice,
    // rows are ordered by date, exit date, HORA and code.
    sql += QStringLiteral(" order by ")
        + (f.ordem ? colunaDaOrdem(*f.ordem) + QStringLiteral(", CODIGO") : QStringLiteral("DATA, DATA_SAIDA, HORA, CODIGO"));

    QSqlQuery q(local_.handle());
    QString erro;
    // The message from the failed query is the whole failure reason.
    if (!executar(q, sql, parametros, &erro))
        return R::falha(erro);
    std::vector<LinhaNFCe> linhas;
    while (q.next())
        linhas.push_back(lerLinha(q));
    return R::ok(std::move(linhas));
}

std::optional<LinhaNFCe> ListaNFCe::linha(const QString& codigo) const
{
    QSqlQuery q(local_.handle());
    // A failing query and a missing row both give nullopt.
    if (!executar(q, ColunasLinha + QStringLiteral("where CODIGO = ?"), {codigo}) || !q.next())
        return std::nullopt;
    return lerLinha(q);
}

DecisaoConsulta decidirConsulta(int situacao, const nfce::DadosNFe& doc, const nfce::RetornoConsulta& r)
{
    using A = DecisaoConsulta::Acao;
    const QString retorno = QStringLiteral("Retorno da SEFAZ: %1 - %2").arg(r.cStat).arg(r.xMotivo);
    const int ambienteDoc = int(doc.ambiente);
    // The checks run in order: environment, key, then the status code. A tpAmb of 0 or an empty
    // key in the answer skips its check, and a mismatch in either changes nothing but is always
    // alerted.
    if (r.tpAmb != 0 && r.tpAmb != ambienteDoc)
        return {A::Nada,
                QStringLiteral("A SEFAZ respondeu pelo ambiente de %1, mas a NFC-e é do ambiente de %2.\r\r"
                               "A situação da NFC-e não foi alterada.")
                    .arg(nomeAmbiente(r.tpAmb), nomeAmbiente(ambienteDoc)),
                true};
    if (!r.chave.isEmpty() && r.chave != doc.chave)
        return {A::Nada, QStringLiteral("A resposta da SEFAZ se refere a outra chave de acesso.\r\r"
                                        "A situação da NFC-e não foi alterada."),
                true};

    // Situation 9 counts as already authorised, just like the sent situation.
    const bool emitida = situacao == nfce::SituacaoEnviada || situacao == 9;
    const bool cancelada = situacao == nfce::SituacaoCancelada;
    switch (r.cStat) {
    case 100:
    case 150: {
        // For the authorised codes 100 and 150, the protocol must be present and match both the
        // document's key and its digest before anything is decided.
        const QString problema = r.protocolo ? nfce::conferirProtocolo(*r.protocolo, doc.chave, doc.digestValue)
                                             : QStringLiteral("a resposta não trouxe o protocolo.");
        if (!problema.isEmpty())
            return {A::Nada,
                    retorno + QStringLiteral("\r\rO protocolo não confere com esta NFC-e: ") + problema
                        + QStringLiteral("\r\rA situação da NFC-e não foi alterada."),
                    true};
        if (emitida)
            return {A::Nada, retorno + QStringLiteral("\r\rA NFC-e já está registrada como autorizada."), false};
        // A row recorded as cancelled that SEFAZ reports authorised is reactivated, and that is
        // always alerted.
        if (cancelada)
            return {A::Reativar,
                    QStringLiteral("ATENÇÃO: a SEFAZ informa que esta NFC-e está AUTORIZADA e NÃO foi cancelada, "
                                   "mas ela constava como cancelada neste caixa.\r\r"
                                   "O registro foi corrigido para autorizada. Se a venda foi desfeita, "
                                   "a NFC-e precisa ser cancelada novamente."),
                    true};
        return {A::Autorizar, Atualizada, false};
    }
    // The cancellation codes change the row only when the answer carries the cancellation event; a
    // row already cancelled stays as it is without an alert.
    case 101:
    case 151:
    case 155:
        if (cancelada)
            return {A::Nada, retorno + QStringLiteral("\r\rA NFC-e já está registrada como cancelada."), false};
        if (!r.cancelamento)
            return {A::Nada,
                    retorno + QStringLiteral("\r\rA resposta não trouxe o protocolo do cancelamento: "
                                             "a situação da NFC-e não foi alterada."),
                    true};
        return {A::Cancelar, Atualizada, false};
    case 217:
        // SEFAZ not knowing the document alerts only when the row says it was authorised or
        // cancelled, since a waiting row is expected to be unknown.
        return {A::Nada,
                QStringLiteral("A NFC-e não consta na base de dados da SEFAZ.\r\rA situação da NFC-e não foi alterada."),
                emitida || cancelada};
    default:
        // Any other code changes nothing and gives no alert.
        return {A::Nada, retorno + QStringLiteral("\r\rA situação da NFC-e não foi alterada."), false};
    }
}

QString ResumoPendentes::texto() const
{
    // Lines are separated by \r, as in every message of this file.
    return QStringLiteral("Procedimento concluído, NFC-e enviadas!\r\rAutorizadas: %1\rRecuperadas por consulta: %2\r"
                          "Falhas: %3")
        .arg(autorizadas)
        .arg(recuperadas)
        .arg(falhas);
}

// sefaz may be null; transmitting and querying then refuse with a message instead of calling it.
OperacoesNFCe::OperacoesNFCe(data::Database& local, const nfce::SefazNFCe* sefaz, QString pastaXml)
    : local_(local), sefaz_(sefaz), pastaXml_(std::move(pastaXml))
{
}

Resultado<OperacoesNFCe::Documento> OperacoesNFCe::carregar(const QString& codigo) const
{
    using R = Resultado<Documento>;
    const auto linha = ListaNFCe(local_).linha(codigo);
    if (!linha)
        return R::falha(QStringLiteral("NFC-e não selecionada!"));
    QFile f(linha->arquivoXml);
    // A row with no file path and a file that cannot be opened give the same message.
    if (linha->arquivoXml.isEmpty() || !f.open(QIODevice::ReadOnly))
        return R::falha(QStringLiteral("Arquivo XML não econtrado!"));
    Documento d;
    d.linha = *linha;
    d.nfe = nfce::extrairNFe(f.readAll());
    // nullopt here means the file holds no NFC-e, and that is refused before any comparison.
    const auto dados = nfce::dadosNFe(d.nfe);
    if (!dados)
        return R::falha(QStringLiteral("O arquivo ") + linha->arquivoXml + QStringLiteral(" não contém uma NFC-e."));
    // The file must be this row's document: another key or another content is never sent or
    // recorded in its name.
    if (!linha->chave.isEmpty() && dados->chave != linha->chave)
        return R::falha(QStringLiteral("O arquivo ") + linha->arquivoXml + QStringLiteral(" é da chave ") + dados->chave
                        + QStringLiteral(", não da chave ") + linha->chave + QStringLiteral(" desta NFC-e."));
    if (!linha->digest.isEmpty() && dados->digestValue != linha->digest)
        return R::falha(QStringLiteral("O arquivo ") + linha->arquivoXml
                        + QStringLiteral(" não é o documento assinado registrado para esta NFC-e."));
    d.dados = *dados;
    return R::ok(std::move(d));
}

ResultadoOperacao OperacoesNFCe::registrarAutorizacao(const Documento& d, const Envio& envio, int anterior)
{
    ResultadoOperacao r;
    // The status reported is the protocol's own when there is one, otherwise the submission's.
    r.cStat = envio.protocolo ? envio.protocolo->cStat : envio.cStat;
    // Both an authorised result and a protocol are required; a protocol that does not name this
    // document is refused next, with an alert.
    if (!envio.autorizada() || !envio.protocolo) {
        r.mensagem = QStringLiteral("A SEFAZ não devolveu um protocolo de autorização desta NFC-e.");
        return r;
    }
    if (const QString problema = nfce::conferirProtocolo(*envio.protocolo, d.dados.chave, d.dados.digestValue);
        !problema.isEmpty()) {
        r.mensagem = QStringLiteral("O protocolo recebido não confere com esta NFC-e: ") + problema;
        r.alerta = true;
        return r;
    }
    // When the answer carries no nfeProc, it is built from the stored NFe and the protocol XML.
    const QByteArray nfeProc =
        envio.nfeProc.isEmpty() ? nfce::montarNfeProc(d.nfe, envio.protocolo->xml) : envio.nfeProc;
    // The authorisation is recorded whatever happens to the file: the row keeps the document too.
    const QString erroArquivo = nfce::salvarXml(d.linha.arquivoXml, nfeProc);
    // The receipt time is cut to 30 characters and PROTOCOLO_NFCE to 20, while NFE_PROTOCOLO keeps
    // the full number.
    const QString dataHora = envio.protocolo->dhRecbto.left(30);
    QSqlQuery u(local_.handle());
    QString erro;
    // The where clause also demands the situation read before (`anterior`), so the update matches
    // nothing when another operation has changed the row.
    if (!executar(u,
                  QStringLiteral("update NFCE set NFE_SITUACAO = ?, PROTOCOLO_NFCE = ?, NFE_PROTOCOLO = ?, "
                                 "PROTOCOLO_DATAHORA_NFCE = ?, XML = ? where CODIGO = ? and NFE_SITUACAO = ?"),
                  {nfce::SituacaoEnviada, envio.protocolo->numero.left(20), envio.protocolo->numero,
                   textoOuNulo(dataHora), QString::fromUtf8(nfeProc), d.linha.codigo, anterior},
                  &erro)) {
        r.mensagem = QStringLiteral("A NFC-e foi autorizada, mas não foi possível gravar o registro:\r\r") + erro;
        r.alerta = true;
        return r;
    }
    // Any count other than one means the guard failed, and the authorisation is reported but not
    // recorded.
    if (u.numRowsAffected() != 1) {
        r.mensagem = QStringLiteral("A NFC-e foi alterada por outra operação enquanto era enviada; consulte-a novamente.");
        r.alerta = true;
        return r;
    }
    r.ok = true;
    r.alterado = true;
    r.mensagem = QStringLiteral("NFC-e ") + d.linha.numero + QStringLiteral(" autorizada. Protocolo: ")
        + envio.protocolo->numero;
    if (!erroArquivo.isEmpty())
        r.mensagem += QStringLiteral("\r\rO arquivo XML não pôde ser gravado: ") + erroArquivo;
    return r;
}

ResultadoOperacao OperacoesNFCe::transmitir(const QString& codigo)
{
    ResultadoOperacao r;
    if (!sefaz_) {
        r.mensagem = QStringLiteral("Não há certificado digital configurado para falar com a SEFAZ.");
        return r;
    }
    const auto d = carregar(codigo);
    if (!d) {
        r.mensagem = d.erro;
        return r;
    }
    // A cancelled row is never transmitted.
    if (d->linha.situacao == nfce::SituacaoCancelada) {
        r.mensagem = QStringLiteral("Esta nota já foi cancelada!");
        return r;
    }
    const Envio envio = sefaz_->transmitir(d->nfe);
    if (envio.autorizada())
        return registrarAutorizacao(*d, envio, d->linha.situacao);
    r.cStat = envio.cStat;
    // Status 204 gets a question inviting a query rather than a failure text; the row is not
    // changed.
    if (envio.cStat == 204) {
        r.mensagem = QStringLiteral("Esta NFC-e consta como enviada na receita! Deseja consultar situação para que seja atualizada?");
        return r;
    }
    // An uncertain result, or one with no reason, is reported as a failure showing the transport
    // error when there is one; otherwise it is a rejection showing SEFAZ's reason.
    if (envio.incerta() || envio.xMotivo.isEmpty())
        r.mensagem = QStringLiteral("Houveram falhas ao enviar NFC-e para a receita.\r\rMensagem original: ")
            + (envio.erro.isEmpty() ? envio.xMotivo : envio.erro);
    else
        r.mensagem = QStringLiteral("Atenção: Alerta ao enviar NFC-e. Retorno: ") + envio.xMotivo;
    return r;
}

ResultadoOperacao OperacoesNFCe::consultar(const QString& codigo)
{
    ResultadoOperacao r;
    if (!sefaz_) {
        r.mensagem = QStringLiteral("Não há certificado digital configurado para falar com a SEFAZ.");
        return r;
    }
    const auto d = carregar(codigo);
    if (!d) {
        r.mensagem = d.erro;
        return r;
    }
    QString erro;
    // The query uses the key read from the file, which carregar has already matched against the
    // row.
    const auto c = sefaz_->consultarChave(d->dados.chave, &erro);
    if (!c) {
        r.mensagem = QStringLiteral("Erro ao consultar a NFC-e: ") + erro + QStringLiteral("\r\rA situação da NFC-e não foi alterada.");
        return r;
    }
    r.cStat = c->cStat;
    const DecisaoConsulta decisao = decidirConsulta(d->linha.situacao, d->dados, *c);
    using A = DecisaoConsulta::Acao;
    switch (decisao.acao) {
    case A::Nada:
        // Even with no change, the result counts as ok when SEFAZ answered with a definite
        // authorised or cancelled code.
        r.ok = c->cStat == 100 || c->cStat == 150 || c->cStat == 101 || c->cStat == 151 || c->cStat == 155;
        r.mensagem = decisao.mensagem;
        r.alerta = decisao.alerta;
        return r;
    case A::Autorizar: {
        // The query's protocol is wrapped as an authorised submission so registrarAutorizacao can
        // record it; with no nfeProc in it, the nfeProc is built from the stored NFe.
        Envio e;
        e.resultado = Envio::Resultado::Autorizada;
        e.cStat = c->cStat;
        e.protocolo = c->protocolo;
        ResultadoOperacao a = registrarAutorizacao(*d, e, d->linha.situacao);
        if (a.ok)
            a.mensagem = decisao.mensagem;
        return a;
    }
    case A::Cancelar: {
        // decidirConsulta chooses Cancelar only when the answer carries the cancellation event, so
        // dereferencing it here relies on that rule.
        const auto& canc = *c->cancelamento;
        // A document recorded here as waiting was authorised before it was cancelled: its
        // authorisation is kept as well when the protocol names it.
        const bool comAutorizacao = c->protocolo
            && nfce::conferirProtocolo(*c->protocolo, d->dados.chave, d->dados.digestValue).isEmpty();
        // The event XML is saved only when an XML folder is configured, under the current day's
        // events folder as <key>-<tpEvento>-procEventoNFe.xml; its result does not stop the
        // recording.
        if (!pastaXml_.isEmpty())
            nfce::salvarXml(QDir(nfce::pastaXmlEventos(pastaXml_, QDate::currentDate()))
                                .filePath(d->dados.chave + QLatin1Char('-') + QString::number(canc.tpEvento)
                                          + QStringLiteral("-procEventoNFe.xml")),
                            canc.procEvento);
        QString sql = QStringLiteral("update NFCE set NFE_SITUACAO = ?, SITUACAO_A = 'C', SITUACAO = 2, "
                                     "NFE_CANC_PROTOCOLO = ?, NFE_CANC_DATAHORA = ?, NFE_CANC_XML = ?");
        QVariantList p{nfce::SituacaoCancelada, canc.protocolo.left(20), textoOuNulo(canc.dhRegEvento.left(30)),
                       QString::fromUtf8(canc.procEvento)};
        // The authorisation columns are filled only when the row has no protocol yet, so an
        // existing one is never overwritten.
        if (comAutorizacao && d->linha.protocolo.isEmpty()) {
            sql += QStringLiteral(", PROTOCOLO_NFCE = ?, NFE_PROTOCOLO = ?, PROTOCOLO_DATAHORA_NFCE = ?");
            p << c->protocolo->numero.left(20) << c->protocolo->numero << textoOuNulo(c->protocolo->dhRecbto.left(30));
        }
        sql += QStringLiteral(" where CODIGO = ? and NFE_SITUACAO = ?");
        p << d->linha.codigo << d->linha.situacao;
        QSqlQuery u(local_.handle());
        // A failed update and a guard that matched no row are both reported with an alert, and
        // nothing is counted as changed.
        if (!executar(u, sql, p, &erro) || u.numRowsAffected() != 1) {
            r.mensagem = QStringLiteral("A NFC-e está cancelada na SEFAZ, mas não foi possível gravar o registro:\r\r") + erro;
            r.alerta = true;
            return r;
        }
        r.ok = r.alterado = true;
        r.mensagem = decisao.mensagem;
        return r;
    }
    case A::Reativar: {
        // Recorded as the authorisation it is (protocol, nfeProc), and said loudly.
        Envio e;
        e.resultado = Envio::Resultado::Autorizada;
        e.cStat = c->cStat;
        e.protocolo = c->protocolo;
        // The guard uses the cancelled situation, the only one for which decidirConsulta chooses
        // Reativar.
        ResultadoOperacao a = registrarAutorizacao(*d, e, nfce::SituacaoCancelada);
        a.alerta = true;
        // On failure the decision's warning comes first and the recording error follows it.
        a.mensagem = a.ok ? decisao.mensagem : decisao.mensagem + QStringLiteral("\r\r") + a.mensagem;
        return a;
    }
    }
    // Reached only for an action outside the enumeration.
    return r;
}

std::vector<LinhaNFCe> OperacoesNFCe::pendentes(const QDate& hoje) const
{
    std::vector<LinhaNFCe> linhas;
    QSqlQuery q(local_.handle());
    // Only waiting rows are selected, from midnight DiasPendentesGestao days before `hoje` up to,
    // but not including, the midnight after it; a failing query gives an empty list.
    if (!executar(q,
                  ColunasLinha + QStringLiteral("where DATA >= ? and DATA < ? and NFE_SITUACAO = ? order by NUMERO, CODIGO"),
                  {QDateTime(hoje.addDays(-DiasPendentesGestao), QTime(0, 0)), QDateTime(hoje.addDays(1), QTime(0, 0)),
                   nfce::SituacaoAguardando}))
        return linhas;
    while (q.next())
        linhas.push_back(lerLinha(q));
    return linhas;
}

ResumoPendentes OperacoesNFCe::enviarPendentes(const QDate& hoje)
{
    ResumoPendentes resumo;
    const auto linhas = pendentes(hoje);
    resumo.encontradas = int(linhas.size());
    for (const LinhaNFCe& l : linhas) {
        // The answer to an earlier attempt may have been lost on the way back: ask first.
        const ResultadoOperacao consulta = consultar(l.codigo);
        // A query that recorded an authorisation or a cancellation needs no transmission.
        if (consulta.alterado) {
            ++resumo.recuperadas;
            continue;
        }
        // Any answer other than "not found" (217), including a query that failed, counts as a
        // failure and the row is not transmitted.
        if (consulta.cStat != 217) {
            ++resumo.falhas;
            continue;
        }
        // The row is transmitted only after SEFAZ has said it does not know the document, so an
        // authorised one is not sent twice.
        const ResultadoOperacao envio = transmitir(l.codigo);
        if (envio.alterado)
            ++resumo.autorizadas;
        else
            ++resumo.falhas;
    }
    return resumo;
}

} // namespace valdoria::fiscal::gestao
