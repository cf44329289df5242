/*
 * Keeps a note on disk for each replaced NFC-e and settles each one with the authority. Each note
 * is an INI file in an "em_duvida" subfolder of the XML folder. resolver() reads every note and
 * finds the replacing document in the local NFCE table. It loads the XML that was sent, from its
 * file or else from the table, and asks the authority about it. An authorised document is then
 * cancelled, and a cStat 217 rejection leads to voiding its number. A note file is deleted only
 * when its document is settled; every other outcome adds a message and leaves the note for a later
 * run.
 */
#include "fiscal/nfce/duvidas.h"
#include "data/consulta.h"

#include "data/database.h"
#include "fiscal/nfce/gravacao.h"
#include "platform/inifile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::fiscal::nfce {

namespace {

// The section name is shared by anotarEmDuvida and notasEmDuvida, so a note is read back only if
// both use this same text.
const QString Secao = QStringLiteral("Duvida");

QString pasta(const QString& pastaXml) { return QDir(pastaXml).filePath(QStringLiteral("em_duvida")); }

// Only the digits of the key go into the file name, so one key always maps to one file and a
// second note for the same key overwrites the first.
QString arquivoNota(const QString& pastaXml, const QString& chave)
{
    QString nome = chave;
    nome.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return QDir(pasta(pastaXml)).filePath(nome + QStringLiteral(".ini"));
}

using data::executar;

} // namespace

// Returns the operator's message on failure, or an empty string once the file is saved.
QString anotarEmDuvida(const QString& pastaXml, const NotaEmDuvida& n)
{
    if (!QDir().mkpath(pasta(pastaXml)))
        return QStringLiteral("Não foi possível criar a pasta ") + pasta(pastaXml);
    IniFile nota(arquivoNota(pastaXml, n.chave));
    nota.writeString(Secao, QStringLiteral("Chave"), n.chave);
    nota.writeString(Secao, QStringLiteral("Numero"), n.numero);
    nota.writeString(Secao, QStringLiteral("Serie"), QString::number(n.serie));
    nota.writeString(Secao, QStringLiteral("Xml"), n.arquivoXml);
    nota.writeString(Secao, QStringLiteral("Substituta"), n.substituta);
    QString erro;
    if (!nota.save(&erro))
        return QStringLiteral("Não foi possível gravar ") + arquivoNota(pastaXml, n.chave) + QStringLiteral(": ") + erro;
    return {};
}

// Files are read in name order. A note whose stored key is not 44 characters long is skipped but
// stays on disk. A series that is not numeric reads as 0.
std::vector<NotaEmDuvida> notasEmDuvida(const QString& pastaXml)
{
    std::vector<NotaEmDuvida> notas;
    const QDir d(pasta(pastaXml));
    for (const QString& nome : d.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
        const IniFile f(d.filePath(nome));
        NotaEmDuvida n;
        n.chave = f.readString(Secao, QStringLiteral("Chave"));
        n.numero = f.readString(Secao, QStringLiteral("Numero"));
        n.serie = f.readString(Secao, QStringLiteral("Serie")).toInt();
        n.arquivoXml = f.readString(Secao, QStringLiteral("Xml"));
        n.substituta = f.readString(Secao, QStringLiteral("Substituta"));
        if (n.chave.size() == 44)
            notas.push_back(n);
    }
    return notas;
}

// local and sefaz are kept as references, so both must outlive this object.
DocumentosEmDuvida::DocumentosEmDuvida(data::Database& local, const SefazNFCe& sefaz, QString pastaXml, QString uf)
    : local_(local), sefaz_(sefaz), pastaXml_(std::move(pastaXml)), uf_(std::move(uf))
{
}

// Only a Resolvida outcome deletes the note file; the cancelled and voided counts are raised
// inside the helpers.
ResultadoDuvidas DocumentosEmDuvida::resolver()
{
    ResultadoDuvidas r;
    for (const NotaEmDuvida& n : notasEmDuvida(pastaXml_)) {
        if (resolver(n, r) == Desfecho::Resolvida)
            QFile::remove(arquivoNota(pastaXml_, n.chave));
        else
            ++r.pendentes;
    }
    return r;
}

DocumentosEmDuvida::Desfecho DocumentosEmDuvida::resolver(const NotaEmDuvida& nota, ResultadoDuvidas& r)
{
    // The sale is settled only once the replacing document is recorded; until then the sale may
    // still be taken up again and replace this one by yet another.
    QSqlQuery q(local_.handle());
    // The replacing document is first looked up by the exact key stored in the note.
    if (!executar(q, QStringLiteral("select NFE_SITUACAO, XML, CHAVE from NFCE where CHAVE = ?"), {nota.substituta})
        || !q.next()) {
        // A replacing document that went out offline has another key (its kind of issue and code
        // change), never another number: the key's first 34 digits (state, month, issuer, model,
        // series, number) find it.
        q.finish();
        // Without a full 44-character key there is no 34-digit prefix to search by, so the note
        // stays pending.
        if (nota.substituta.size() != 44
            || !executar(q, QStringLiteral("select NFE_SITUACAO, XML, CHAVE from NFCE where CHAVE starting with ?"),
                         {nota.substituta.left(34)})
            || !q.next())
            return Desfecho::Pendente;
    }
    const int situacaoSubstituta = q.value(0).toInt();
    const auto substituta = dadosNFe(q.value(1).toString().toUtf8());
    NotaEmDuvida atual = nota;
    // The key of the row actually found replaces the noted one, so a substitution event cites the
    // key as recorded, which may differ after an offline reissue.
    atual.substituta = q.value(2).toString().trimmed();
    q.finish();

    // The file written at sending comes first; the NFCE row's XML is used only when the file is
    // missing, unreadable or yields nothing.
    QByteArray nfe;
    QFile f(nota.arquivoXml);
    if (f.open(QIODevice::ReadOnly))
        nfe = extrairNFe(f.readAll());
    if (nfe.isEmpty() && executar(q, QStringLiteral("select XML from NFCE where CHAVE = ?"), {nota.chave}) && q.next())
        nfe = extrairNFe(q.value(0).toString().toUtf8());
    q.finish();
    const auto dados = dadosNFe(nfe);
    // The XML must carry the noted key, so the authority is never asked about some other document.
    if (!dados || dados->chave != nota.chave) {
        r.falhas << QStringLiteral("NFC-e ") + nota.numero + QStringLiteral(": XML não encontrado (") + nota.arquivoXml
                + QLatin1Char(')');
        return Desfecho::Pendente;
    }

    const Envio c = sefaz_.consultar(nfe);
    if (c.autorizada())
        return cancelar(atual, nfe, c, situacaoSubstituta, substituta ? substituta->tpEmis : 1, r);
    // A rejection with code 217 is the one answer taken to mean the authority does not hold the
    // document; any other answer leaves the note pending.
    if (c.resultado == Envio::Resultado::Rejeitada && c.cStat == 217)
        return inutilizar(nota, *dados, r);
    r.falhas << QStringLiteral("NFC-e ") + nota.numero + QStringLiteral(": consulta sem resposta conclusiva. ")
            + (c.xMotivo.isEmpty() ? c.erro : c.xMotivo);
    return Desfecho::Pendente;
}

DocumentosEmDuvida::Desfecho DocumentosEmDuvida::cancelar(const NotaEmDuvida& nota, const QByteArray& nfe,
                                                          const Envio& autorizacao, int situacaoSubstituta,
                                                          int tpEmisSubstituta, ResultadoDuvidas& r)
{
    // The authority holds it: it is recorded as the authorised document it is, then cancelled.
    const Protocolo& p = *autorizacao.protocolo;
    // The returned nfeProc, when present, overwrites the sent file and is also stored as the row's
    // XML in place of the bare document.
    if (!autorizacao.nfeProc.isEmpty())
        salvarXml(nota.arquivoXml, autorizacao.nfeProc);
    QSqlQuery q(local_.handle());
    QString erro;
    // The situation test keeps a row already marked cancelled from being set back to sent.
    if (!executar(q,
                  QStringLiteral("update NFCE set NFE_SITUACAO = ?, NFE_PROTOCOLO = ?, PROTOCOLO_NFCE = ?, "
                                 "PROTOCOLO_DATAHORA_NFCE = ?, XML = ? where CHAVE = ? and NFE_SITUACAO <> ?"),
                  {autorizacao.cancelada ? SituacaoCancelada : SituacaoEnviada, p.numero, p.numero, p.dhRecbto,
                   QString::fromUtf8(autorizacao.nfeProc.isEmpty() ? nfe : autorizacao.nfeProc), nota.chave,
                   SituacaoCancelada},
                  &erro)) {
        r.falhas << QStringLiteral("NFC-e ") + nota.numero + QStringLiteral(": ") + erro;
        return Desfecho::Pendente;
    }
    // If the consultation already shows it cancelled, the row is recorded as such and no event is
    // sent.
    if (autorizacao.cancelada) {
        ++r.canceladas;
        return Desfecho::Resolvida;
    }

    // These are the same bytes resolver already parsed and key-checked, so dados holds a value
    // here.
    const auto dados = dadosNFe(nfe);
    DadosCancelamento d;
    d.chave = nota.chave;
    d.cnpj = dados->cnpj;
    d.protocolo = p.numero;
    d.quando = agora();
    d.uf = uf_;
    d.ambiente = dados->ambiente;
    // Substitution needs the replacing document issued offline and authorised; the plain
    // cancellation serves meanwhile, within its shorter time limit.
    if (situacaoSubstituta == SituacaoEnviada && tpEmisSubstituta == 9) {
        // chaveSubstituta is filled only on this branch; its emptiness later picks the event type
        // for the file name.
        d.chaveSubstituta = nota.substituta;
        d.verAplic = verAplic;
        d.justificativa = QStringLiteral("NFC-e substituida pela NFC-e emitida em contingencia para a mesma venda");
    } else {
        d.justificativa = QStringLiteral("Venda acobertada por outra NFC-e: documento emitido em duplicidade");
    }
    QByteArray procEvento;
    const auto retorno = sefaz_.cancelar(d, &procEvento, &erro);
    if (!retorno || !retorno->registrado()) {
        r.falhas << QStringLiteral("NFC-e ") + nota.numero + QStringLiteral(": cancelamento não registrado. ")
                + (retorno ? QStringLiteral("Código: %1 Motivo: %2").arg(retorno->cStat).arg(retorno->xMotivo) : erro);
        return Desfecho::Pendente;
    }
    const QString tipo = QString::number(d.chaveSubstituta.isEmpty() ? EventoCancelamento : EventoCancelamentoSubstituicao);
    if (!procEvento.isEmpty())
        salvarXml(pastaXmlEventos(pastaXml_, d.quando.date()) + QLatin1Char('/') + d.chave + QLatin1Char('-') + tipo
                      + QStringLiteral("-procEventoNFe.xml"),
                  procEvento);
    // The authority has registered the cancellation, so a failure to record it locally is reported
    // but the note still counts as cancelled and is removed.
    if (!executar(q,
                  QStringLiteral("update NFCE set FORMA_EMISSAO = ?, EX = ?, NFE_SITUACAO = ?, XML_CANC = ?, "
                                 "NFE_CANC_XML = ?, NFE_CANC_DATAHORA = ?, NFE_CANC_PROTOCOLO = ? where CHAVE = ?"),
                  {QStringLiteral("C"), 0, SituacaoCancelada, QString::fromUtf8(retorno->xmlRetEvento),
                   QString::fromUtf8(procEvento), retorno->dhRegEvento.left(30), retorno->protocolo.left(20), nota.chave},
                  &erro))
        r.falhas << QStringLiteral("NFC-e ") + nota.numero + QStringLiteral(" cancelada na SEFAZ; falha ao gravar: ") + erro;
    ++r.canceladas;
    return Desfecho::Resolvida;
}

DocumentosEmDuvida::Desfecho DocumentosEmDuvida::inutilizar(const NotaEmDuvida& nota, const DadosNFe& dados,
                                                            ResultadoDuvidas& r)
{
    // The authority never received it: the number it held is voided, and the document was never one.
    DadosInutilizacao i;
    i.uf = uf_;
    i.cnpj = dados.cnpj;
    // An unparsable dhEmi gives an invalid date whose year is not positive, so the current year is
    // used instead.
    i.ano = QDateTime::fromString(dados.dhEmi, Qt::ISODate).date().year();
    if (i.ano <= 0)
        i.ano = agora().date().year();
    i.serie = dados.serie.toInt();
    // The range covers the single number the document held.
    i.inicial = i.final_ = dados.numero.toLongLong();
    i.justificativa = QStringLiteral("Numeracao nao utilizada: NFC-e enviada sem resposta e substituida");
    i.ambiente = dados.ambiente;
    QString erro;
    const auto retorno = sefaz_.inutilizar(i, &erro);
    // Only cStat 102 counts as voided; any other code or no answer leaves the note pending.
    if (!retorno || retorno->cStat != 102) {
        r.falhas << QStringLiteral("NFC-e ") + nota.numero + QStringLiteral(": inutilização não homologada. ")
                + (retorno ? QStringLiteral("Código: %1 Motivo: %2").arg(retorno->cStat).arg(retorno->xMotivo) : erro);
        return Desfecho::Pendente;
    }
    // The file name joins the key's first two digits, the two-digit year, the CNPJ, model 65, the
    // series padded to 3 digits and both numbers padded to 9. For example, series 1 and number 123
    // give 001, 000000123 and 000000123.
    salvarXml(QDir(pastaXmlInutilizacao(pastaXml_, agora().date()))
                  .filePath(dados.chave.mid(0, 2) + QString::number(i.ano % 100).rightJustified(2, QLatin1Char('0'))
                            + dados.cnpj + QStringLiteral("65") + QString::number(i.serie).rightJustified(3, QLatin1Char('0'))
                            + QString::number(i.inicial).rightJustified(9, QLatin1Char('0'))
                            + QString::number(i.final_).rightJustified(9, QLatin1Char('0')) + QStringLiteral("-inu.xml")),
              retorno->xml);

    // The voiding record is inserted, then the items, then the document row are deleted, all in
    // one transaction. The items go first because their subquery needs the NFCE row. Both deletes
    // touch only a row still in SituacaoEmDuvida.
    data::Transaction t(local_);
    QSqlQuery q(local_.handle());
    const bool ok = t.active()
        && executar(q, QStringLiteral("insert into NFCE_INUTILIZACAO (NFEDATA, NFENUMEROINICIAL, NFENUMEROFINAL, "
                                      "NFEJUSTIFICATIVA) values (?, ?, ?, ?)"),
                    {agora().date(), i.inicial, i.final_, i.justificativa}, &erro)
        && executar(q, QStringLiteral("delete from NFCEITENS where CODNOTA in (select CODIGO from NFCE where CHAVE = ? "
                                      "and NFE_SITUACAO = ?)"),
                    {nota.chave, SituacaoEmDuvida}, &erro)
        && executar(q, QStringLiteral("delete from NFCE where CHAVE = ? and NFE_SITUACAO = ?"), {nota.chave, SituacaoEmDuvida},
                    &erro)
        && t.commit();
    // The number is already voided at the authority, so a local failure is only reported and the
    // note still counts as settled.
    if (!ok)
        r.falhas << QStringLiteral("Número ") + nota.numero + QStringLiteral(" inutilizado na SEFAZ; falha ao gravar: ")
                + (erro.isEmpty() ? t.error() : erro);
    ++r.inutilizadas;
    return Desfecho::Resolvida;
}

} // namespace valdoria::fiscal::nfce
