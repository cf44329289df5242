/*
 * Emulates the authority's NFC-e SOAP services in process. atender parses the envelope, takes the
 * first element inside nfeDadosMsg, maps its name to a service, asks the control file for a
 * scripted fault and passes a standalone copy of the payload to one handler per service. Each
 * handler validates against the schemas and answers with hand-built XML carrying a cStat and
 * xMotivo pair. Shared state lives in estado_: authorised notes keyed by CNPJ-serie-number, voided
 * numbers and the protocol sequence. It is loaded in the constructor and written back after every
 * request that reaches a handler, while asynchronous lots stay only in lotes_ in memory.
 */
#include "autoridade.h"

#include "fiscal/nfce/assinador.h"
#include "fiscal/nfce/uf.h"
#include "fiscal/nfce/xml.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringList>

namespace valdoria::sefaz {

namespace nfce = fiscal::nfce;
namespace xml = fiscal::nfce::xml;

namespace {

// Default namespace put on the root element of each response built here.
const char* Ns = "http://www.portalfiscal.inf.br/nfe";
// Text of every verAplic element this server writes.
const QByteArray VerAplic = "VALDORIA-SEFAZ-LOCAL";

// Casts a C string literal to libxml2's xmlChar pointer for its API calls.
const xmlChar* u(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Escapes markup characters before UTF-8 encoding, so values copied from requests cannot break the
// XML being built.
QByteArray esc(const QString& t) { return t.toHtmlEscaped().toUtf8(); }

// Builds one element with escaped text, e.g. tag("cStat", "100") gives <cStat>100</cStat>. The
// element name is not escaped, so only literals are passed as nome.
QByteArray tag(const char* nome, const QString& valor)
{
    return QByteArray("<") + nome + ">" + esc(valor) + "</" + nome + ">";
}

// Drops a leading XML declaration so a serialised document can be embedded inside another. For
// example, "<?xml version=\"1.0\"?>\n<a/>" becomes "<a/>", and input without a declaration comes
// back only trimmed.
QByteArray semDeclaracao(const QByteArray& d)
{
    QByteArray t = d.trimmed();
    if (t.startsWith("<?xml"))
        t = t.mid(t.indexOf("?>") + 2).trimmed();
    return t;
}

// Trimmed text of the element that xml::procurar finds for nome, starting at raiz.
QString texto(xmlNodePtr raiz, const char* nome) { return xml::texto(xml::procurar(raiz, nome)).trimmed(); }

// Current time formatted by nfce::dataHoraUf for RS, used for every dhRecbto and dhRegEvento. It
// is taken fresh on each call, so two calls within one answer can differ.
QString agoraTexto() { return nfce::dataHoraUf(QDateTime::currentDateTimeUtc(), QStringLiteral("RS")); }

// Serialises one node as a document of its own by deep-copying it (flag 1 copies children and
// attributes) into a new document as its root, then strips the declaration. Handlers and the
// signature check therefore parse a self-contained text.
QByteArray copiar(xmlNodePtr n)
{
    xml::Documento so(xmlNewDoc(u("1.0")));
    xmlNodePtr c = xmlDocCopyNode(n, so.get(), 1);
    xmlDocSetRootElement(so.get(), c);
    return semDeclaracao(xml::gravar(so.get()));
}

// Builds a protNFe in which nProt and digVal are left out when empty. This is how rejections are
// written, since julgarNFe's rejeitar passes both empty.
QByteArray protNFe(const QString& tpAmb, const QString& chave, const QString& dhRecbto, const QString& nProt,
                   const QString& digVal, int cStat, const QString& xMotivo)
{
    QByteArray p = "<protNFe versao=\"4.00\"><infProt>" + tag("tpAmb", tpAmb) + "<verAplic>" + VerAplic
        + "</verAplic>" + tag("chNFe", chave) + tag("dhRecbto", dhRecbto);
    if (!nProt.isEmpty())
        p += tag("nProt", nProt);
    if (!digVal.isEmpty())
        p += tag("digVal", digVal);
    return p + tag("cStat", QString::number(cStat)) + tag("xMotivo", xMotivo) + "</infProt></protNFe>";
}

} // namespace

// Wraps documento in a SOAP 1.2 body whose nfeResultMsg carries the request's service namespace,
// so an empty namespace gives xmlns="". The declaration of documento is removed first because it
// cannot appear mid-document.
QByteArray envelopeResposta(const QString& namespaceServico, const QByteArray& documento)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                             "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                             "<soap:Body><nfeResultMsg xmlns=\"")
        + namespaceServico.toUtf8() + "\">" + semDeclaracao(documento) + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// validador_ is built from opcoes_ after the move, which works because opcoes_ is declared before
// validador_. The saved state, if there is one, is then loaded.
Autoridade::Autoridade(Opcoes opcoes) : opcoes_(std::move(opcoes)), validador_(opcoes_.pastaEsquemas)
{
    carregar();
}

void Autoridade::carregar()
{
    QFile f(opcoes_.arquivoEstado);
    // An empty path or a file that cannot be opened leaves estado_ empty, so the server starts
    // with no notes and sequence 0. Unparseable JSON also yields an empty object.
    if (!opcoes_.arquivoEstado.isEmpty() && f.open(QIODevice::ReadOnly))
        estado_ = QJsonDocument::fromJson(f.readAll()).object();
}

void Autoridade::salvar() const
{
    if (opcoes_.arquivoEstado.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an
    // interrupted write leaves the previous state file intact. Open failures are ignored.
    QSaveFile f(opcoes_.arquivoEstado);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(estado_).toJson());
        f.commit();
    }
}

// Increments "seq", which is stored as a JSON double, and builds "143", then the two-digit current
// year, then seq padded to ten digits. For example, a stored seq of 41 becomes 42 and yields "143"
// + yy + "0000000042". The new seq is persisted only when salvar runs at the end of the request.
QString Autoridade::novoProtocolo()
{
    const qint64 seq = qint64(estado_.value(QStringLiteral("seq")).toDouble()) + 1;
    estado_.insert(QStringLiteral("seq"), double(seq));
    return QStringLiteral("143") + QDate::currentDate().toString(QStringLiteral("yy"))
        + QString::number(seq).rightJustified(10, QLatin1Char('0'));
}

// The control file: one fault per line, "<fault>[:<value>] [sempre] [servico=<name>]". A line
// is used by the next request of its service (any service without servico=) and then removed,
// unless it says "sempre".
Autoridade::Falha Autoridade::falhaSeguinte(const QString& servico)
{
    // Without a control file, or when it cannot be read, there is no fault and the request is
    // handled normally.
    if (opcoes_.arquivoControle.isEmpty())
        return {};
    QFile f(opcoes_.arquivoControle);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Splitting only on '\n' is enough because simplified below removes a trailing '\r' from each
    // line.
    QStringList linhas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    f.close();
    for (int i = 0; i < linhas.size(); ++i) {
        // simplified collapses runs of whitespace so tokens can be split on single spaces. Blank
        // lines and lines whose first token starts with '#' are skipped.
        const QStringList partes = linhas[i].simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (partes.isEmpty() || partes[0].startsWith(QLatin1Char('#')))
            continue;
        bool sempre = false;
        QString alvo;
        for (const QString& p : partes.mid(1)) {
            if (p == QLatin1String("sempre"))
                sempre = true;
            else if (p.startsWith(QLatin1String("servico=")))
                alvo = p.mid(8);
        }
        // A line aimed at another service is left in place for that service's next request.
        // Service names are compared without regard to case.
        if (!alvo.isEmpty() && alvo.compare(servico, Qt::CaseInsensitive) != 0)
            continue;
        Falha falha;
        // For example, "http:502 servico=status" gives tipo "http" and valor 502. A token without
        // ':' gives valor 0, because section returns an empty string and toInt of that is 0. tipo
        // is lowercased.
        falha.tipo = partes[0].section(QLatin1Char(':'), 0, 0).toLower();
        falha.valor = partes[0].section(QLatin1Char(':'), 1).toInt();
        // Only the first matching line is consumed. The file is rewritten without it, and lines
        // marked "sempre" stay and match every time.
        if (!sempre) {
            linhas.removeAt(i);
            QSaveFile s(opcoes_.arquivoControle);
            if (s.open(QIODevice::WriteOnly)) {
                s.write(linhas.join(QLatin1Char('\n')).toUtf8());
                s.commit();
            }
        }
        return falha;
    }
    return {};
}

Resposta Autoridade::atender(const QByteArray& soap)
{
    // The lock covers parsing, fault lookup, the handler and the state save, so concurrent server
    // threads see estado_, lotes_ and the control file in a consistent state. Any delay is applied
    // by the caller after this returns, so the lock is not held while waiting.
    std::lock_guard trava(mutex_);
    xml::Documento env = xml::ler(soap);
    // Each step tolerates the previous one failing, so unparseable input, a missing nfeDadosMsg or
    // one with no element child all end in the 400 below.
    xmlNodePtr raiz = env ? xmlDocGetRootElement(env.get()) : nullptr;
    xmlNodePtr msg = raiz ? xml::procurar(raiz, "nfeDadosMsg") : nullptr;
    xmlNodePtr doc = nullptr;
    // Takes the first element child and skips text and comment nodes such as surrounding
    // whitespace.
    for (xmlNodePtr n = msg ? msg->children : nullptr; n && !doc; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            doc = n;
    if (!doc)
        return {400, "Requisição SOAP inválida", 0};
    // The namespace of nfeDadosMsg is echoed in nfeResultMsg. Without one, nsServico is empty.
    const QString nsServico = msg->ns ? QString::fromUtf8(reinterpret_cast<const char*>(msg->ns->href)) : QString();
    const QByteArray documento = copiar(doc);
    const QString nome = QString::fromUtf8(reinterpret_cast<const char*>(doc->name));

    // Maps the payload root's name to the service name used for dispatch and by the control file's
    // servico=. Any other root is answered with 400.
    static const std::map<QString, QString> servicos = {
        {QStringLiteral("enviNFe"), QStringLiteral("autorizacao")},
        {QStringLiteral("consReciNFe"), QStringLiteral("retautorizacao")},
        {QStringLiteral("consStatServ"), QStringLiteral("status")},
        {QStringLiteral("consSitNFe"), QStringLiteral("consulta")},
        {QStringLiteral("envEvento"), QStringLiteral("evento")},
        {QStringLiteral("inutNFe"), QStringLiteral("inutilizacao")}};
    const auto servico = servicos.find(nome);
    if (servico == servicos.end())
        return {400, "Documento desconhecido", 0};

    // The fault is drawn only after the request is known to be well-formed, so a bad request never
    // consumes a scripted line.
    const Falha falha = falhaSeguinte(servico->second);
    // "http:N" answers status N, or 500 when N is missing or not positive, as plain text. Nothing
    // is processed and the state is not saved.
    if (falha.tipo == QLatin1String("http"))
        return {falha.valor > 0 ? falha.valor : 500, "Erro interno", 0};
    // "lento:N" waits N ms and then answers 503 without processing the request.
    if (falha.tipo == QLatin1String("lento"))
        return {503, "Tempo esgotado", falha.valor};   // nothing processed
    // "malformado" answers 200 with a truncated envelope, so the client receives a successful
    // status whose body is not well-formed XML.
    if (falha.tipo == QLatin1String("malformado"))
        return {200, "<soap:Envelope><soap:Body><nfeResultMsg><retEnviNFe><cStat>100", 0};

    // "perder:N" processes the request and saves its effect, but the answer is delayed by N ms.
    // Every other fault type reaches the handlers with no delay, and autorizar and consultar read
    // falha themselves.
    int atraso = falha.tipo == QLatin1String("perder") ? falha.valor : 0;
    QByteArray retorno;
    if (servico->second == QLatin1String("autorizacao"))
        retorno = autorizar(documento, falha, atraso);
    else if (servico->second == QLatin1String("retautorizacao"))
        retorno = retornoLote(documento);
    else if (servico->second == QLatin1String("status"))
        retorno = statusServico(documento);
    else if (servico->second == QLatin1String("consulta"))
        retorno = consultar(documento, falha);
    else if (servico->second == QLatin1String("evento"))
        retorno = evento(documento);
    else
        retorno = inutilizar(documento);
    // The state is saved only on this path, after a handler ran. The early returns above leave
    // estado_ untouched.
    salvar();
    return {200, envelopeResposta(nsServico, retorno), atraso};
}

// Judges the NFe before choosing between a synchronous and an asynchronous answer, so the note is
// recorded at once either way. Asynchronous lots answer 103 with a receipt and keep the protNFe
// for retornoLote.
QByteArray Autoridade::autorizar(const QByteArray& documento, const Falha& falha, int&)
{
    xml::Documento doc = xml::ler(documento);
    xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
    const QString tpAmb = texto(raiz, "tpAmb");
    // The tpAmb of the lot answer falls back to "2" when the request carries none.
    auto lote = [&](int cStat, const QString& xMotivo, const QByteArray& resto) {
        return "<retEnviNFe xmlns=\"" + QByteArray(Ns) + "\" versao=\"4.00\">" + tag("tpAmb", tpAmb.isEmpty() ? QStringLiteral("2") : tpAmb)
            + "<verAplic>" + VerAplic + "</verAplic>" + tag("cStat", QString::number(cStat)) + tag("xMotivo", xMotivo)
            + tag("cUF", QStringLiteral("43")) + tag("dhRecbto", agoraTexto()) + resto + "</retEnviNFe>";
    };
    // A schema failure answers 225 for the whole lot without judging the NFe, so no note is
    // recorded.
    if (!validador_.validar(documento).isEmpty())
        return lote(225, QStringLiteral("Rejeição: Falha no Schema XML do lote de NFe"), {});
    xmlNodePtr nfe = xml::procurar(raiz, "NFe");
    const QByteArray textoNFe = copiar(nfe);
    // Judging runs even for "sem-protocolo": the note is recorded, but the answer omits its
    // protNFe.
    const QByteArray prot = julgarNFe(textoNFe, falha);
    if (falha.tipo == QLatin1String("sem-protocolo"))
        return lote(104, QStringLiteral("Lote processado"), {});
    if (falha.tipo == QLatin1String("assincrono") || texto(raiz, "indSinc") == QLatin1String("0")) {
        // The receipt is "431" followed by the last 12 digits of the current milliseconds since
        // the epoch. Two lots received in the same millisecond get the same nRec, and the later
        // one overwrites the earlier in lotes_.
        const QString nRec = QStringLiteral("431") + QString::number(QDateTime::currentMSecsSinceEpoch()).right(12);
        lotes_[nRec] = prot;
        return lote(103, QStringLiteral("Lote recebido com sucesso"),
                    "<infRec>" + tag("nRec", nRec) + tag("tMed", QStringLiteral("1")) + "</infRec>");
    }
    return lote(104, QStringLiteral("Lote processado"), prot);
}

// Runs the checks in a fixed order: parsing, signature, emission time, NCMs, voided number, then
// duplicate. The first failing check decides the rejection, and only an authorisation changes
// estado_.
QByteArray Autoridade::julgarNFe(const QByteArray& nfe, const Falha& falha)
{
    const auto d = nfce::dadosNFe(nfe);
    xml::Documento doc = xml::ler(nfe);
    xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
    const QString tpAmb = texto(raiz, "tpAmb");
    const QString agora = agoraTexto();
    auto rejeitar = [&](int cStat, const QString& xMotivo) {
        // Rejections carry the access key when the NFe was parsed, but never nProt or digVal.
        return protNFe(tpAmb, d ? d->chave : QString(), agora, {}, {}, cStat, xMotivo);
    };
    if (!d)
        return rejeitar(225, QStringLiteral("Rejeição: Falha no Schema XML da NFe"));
    // Any non-empty error from the signature check gives 297. The error text itself is not
    // reported.
    if (const QString erro = nfce::verificarAssinatura(nfe); !erro.isEmpty())
        return rejeitar(297, QStringLiteral("Rejeição: Assinatura difere do calculado"));

    // With a tolerance of 5 minutes and a receipt at 12:00:00 UTC, a dhEmi from 11:55:00 to
    // 12:05:00 passes. A later one gives 703, and an earlier one gives 704 only when tpEmis is 1.
    // A dhEmi that is not valid ISO also gives 703.
    const QDateTime emissao = QDateTime::fromString(d->dhEmi, Qt::ISODate);
    const QDateTime recebimento = QDateTime::currentDateTimeUtc();
    const qint64 tolerancia = qint64(opcoes_.toleranciaMinutos) * 60;
    if (!emissao.isValid() || emissao.toSecsSinceEpoch() > recebimento.toSecsSinceEpoch() + tolerancia)
        return rejeitar(703, QStringLiteral("Rejeição: Data-Hora de Emissão posterior ao horário de recebimento"));
    if (d->tpEmis == 1 && emissao.toSecsSinceEpoch() < recebimento.toSecsSinceEpoch() - tolerancia)
        return rejeitar(704, QStringLiteral("Rejeição: NFC-E com Data-Hora de emissão atrasada"));

    int nItem = 0;
    // Walks the siblings of the first det found and skips any sibling that is not a det. nItem
    // counts items from 1, so the rejection names the first item with a listed NCM, searched from
    // that item's first child.
    for (xmlNodePtr det = xml::procurar(raiz, "det"); det; det = det->next) {
        if (det->type != XML_ELEMENT_NODE || !xmlStrEqual(det->name, u("det")))
            continue;
        ++nItem;
        if (opcoes_.ncmInexistentes.contains(texto(det->children, "NCM")))
            return rejeitar(778, QStringLiteral("Rejeição: Informado NCM inexistente [nItem:%1]").arg(nItem));
    }

    QJsonObject notas = estado_.value(QStringLiteral("notas")).toObject();
    // The number's identity is issuer, series and number, not the access key. For example, serie 1
    // and number 42 give "<CNPJ>-1-42".
    const QString numeroChave = d->cnpj + QLatin1Char('-') + d->serie + QLatin1Char('-') + d->numero;
    if (estado_.value(QStringLiteral("inutilizadas")).toObject().contains(numeroChave))
        return rejeitar(206, QStringLiteral("Rejeição: NF-e já está inutilizada na Base de dados da SEFAZ"));
    // When the number is already recorded, the same key gives 204 with the stored protocol, and a
    // different key gives 539 naming the stored key. In both cases nothing is stored.
    if (notas.contains(numeroChave)) {
        const QJsonObject existente = notas.value(numeroChave).toObject();
        const QString outra = existente.value(QStringLiteral("chave")).toString();
        if (outra == d->chave)
            return rejeitar(204, QStringLiteral("Rejeição: Duplicidade de NF-e [nRec:%1]").arg(existente.value(QStringLiteral("nProt")).toString()));
        return rejeitar(539, QStringLiteral("Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe: %1][nRec:%2]")
                                 .arg(outra, existente.value(QStringLiteral("nProt")).toString()));
    }

    // A protocol number is consumed only when a note is authorised.
    const QString nProt = novoProtocolo();
    const QByteArray prot = protNFe(tpAmb, d->chave, agora, nProt, d->digestValue, 100,
                                    QStringLiteral("Autorizado o uso da NF-e"));
    QJsonObject registro;
    registro.insert(QStringLiteral("chave"), d->chave);
    registro.insert(QStringLiteral("nProt"), nProt);
    registro.insert(QStringLiteral("dhRecbto"), agora);
    registro.insert(QStringLiteral("digVal"), d->digestValue);
    registro.insert(QStringLiteral("situacao"), QStringLiteral("autorizada"));
    // The full protNFe text is kept so consultar can return it unchanged later.
    registro.insert(QStringLiteral("protNFe"), QString::fromUtf8(prot));
    notas.insert(numeroChave, registro);
    estado_.insert(QStringLiteral("notas"), notas);

    // "forjado" still records the real authorisation, but the answer carries a fixed digVal in
    // place of the NFe's own digest.
    if (falha.tipo == QLatin1String("forjado"))
        // An answer that claims an authorisation for something else than what was sent.
        return protNFe(tpAmb, d->chave, agora, nProt, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA="), 100,
                       QStringLiteral("Autorizado o uso da NF-e"));
    return prot;
}

// Answers from lotes_ and never removes an entry, so one receipt can be queried repeatedly. An
// unknown nRec gives 106, including receipts from before a restart, since lotes_ is not kept in
// the state file.
QByteArray Autoridade::retornoLote(const QByteArray& documento)
{
    xml::Documento doc = xml::ler(documento);
    xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
    const QString nRec = texto(raiz, "nRec");
    const auto it = lotes_.find(nRec);
    const QByteArray inicio = "<retConsReciNFe xmlns=\"" + QByteArray(Ns) + "\" versao=\"4.00\">"
        + tag("tpAmb", texto(raiz, "tpAmb")) + "<verAplic>" + VerAplic + "</verAplic>" + tag("nRec", nRec);
    if (it == lotes_.end())
        return inicio + tag("cStat", QStringLiteral("106")) + tag("xMotivo", QStringLiteral("Lote não localizado"))
            + tag("cUF", QStringLiteral("43")) + tag("dhRecbto", agoraTexto()) + "</retConsReciNFe>";
    return inicio + tag("cStat", QStringLiteral("104")) + tag("xMotivo", QStringLiteral("Lote processado"))
        + tag("cUF", QStringLiteral("43")) + tag("dhRecbto", agoraTexto()) + it->second + "</retConsReciNFe>";
}

QByteArray Autoridade::statusServico(const QByteArray& documento)
{
    xml::Documento doc = xml::ler(documento);
    xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
    // The request is parsed only to echo tpAmb. The answer is 107 for a schema-valid request and
    // 215 otherwise, with no state involved.
    const bool valido = validador_.validar(documento).isEmpty();
    return "<retConsStatServ xmlns=\"" + QByteArray(Ns) + "\" versao=\"4.00\">" + tag("tpAmb", texto(raiz, "tpAmb"))
        + "<verAplic>" + VerAplic + "</verAplic>" + tag("cStat", valido ? QStringLiteral("107") : QStringLiteral("215"))
        + tag("xMotivo", valido ? QStringLiteral("Serviço em Operação") : QStringLiteral("Rejeição: Falha no schema XML"))
        + tag("cUF", QStringLiteral("43")) + tag("dhRecbto", agoraTexto()) + tag("tMed", QStringLiteral("1"))
        + "</retConsStatServ>";
}

QByteArray Autoridade::consultar(const QByteArray& documento, const Falha& falha)
{
    xml::Documento doc = xml::ler(documento);
    xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
    const QString chave = texto(raiz, "chNFe");
    const QString tpAmb = texto(raiz, "tpAmb");
    auto resposta = [&](int cStat, const QString& xMotivo, const QByteArray& resto) {
        return "<retConsSitNFe xmlns=\"" + QByteArray(Ns) + "\" versao=\"4.00\">" + tag("tpAmb", tpAmb)
            + "<verAplic>" + VerAplic + "</verAplic>" + tag("cStat", QString::number(cStat)) + tag("xMotivo", xMotivo)
            + tag("cUF", QStringLiteral("43")) + tag("dhRecbto", agoraTexto()) + tag("chNFe", chave) + resto
            + "</retConsSitNFe>";
    };
    if (!validador_.validar(documento).isEmpty())
        return resposta(215, QStringLiteral("Rejeição: Falha no schema XML"), {});
    // Notes are keyed by number, so finding one by access key is a linear scan over all of them.
    const QJsonObject notas = estado_.value(QStringLiteral("notas")).toObject();
    for (auto it = notas.begin(); it != notas.end(); ++it) {
        const QJsonObject n = it.value().toObject();
        if (n.value(QStringLiteral("chave")).toString() != chave)
            continue;
        // "forjado" builds a protNFe with the fixed digVal from the stored fields and reports it
        // as authorised, even when the note is cancelled.
        if (falha.tipo == QLatin1String("forjado"))
            return resposta(100, QStringLiteral("Autorizado o uso da NF-e"),
                            protNFe(tpAmb, chave, n.value(QStringLiteral("dhRecbto")).toString(),
                                    n.value(QStringLiteral("nProt")).toString(),
                                    QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA="), 100,
                                    QStringLiteral("Autorizado o uso da NF-e")));
        const QByteArray prot = n.value(QStringLiteral("protNFe")).toString().toUtf8();
        // A cancelled note gives 101 and an authorised one gives 100, both with the stored
        // protNFe. A key not found gives 217.
        if (n.value(QStringLiteral("situacao")).toString() == QLatin1String("cancelada"))
            return resposta(101, QStringLiteral("Cancelamento de NF-e homologado"), prot);
        return resposta(100, QStringLiteral("Autorizado o uso da NF-e"), prot);
    }
    return resposta(217, QStringLiteral("Rejeição: NF-e não consta na base de dados da SEFAZ"), {});
}

QByteArray Autoridade::evento(const QByteArray& documento)
{
    xml::Documento doc = xml::ler(documento);
    xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
    const QString tpAmb = texto(raiz, "tpAmb");
    const QString chave = texto(raiz, "chNFe");
    // Every answer describes a cancellation (tpEvento 110111) with nSeqEvento 1, whatever the
    // request says. The outer lot always reports 128, and the result sits in the inner retEvento.
    auto resposta = [&](int cStat, const QString& xMotivo, const QString& nProt) {
        QByteArray ret = "<retEvento versao=\"1.00\"><infEvento>" + tag("tpAmb", tpAmb) + "<verAplic>" + VerAplic
            + "</verAplic>" + tag("cOrgao", QStringLiteral("43")) + tag("cStat", QString::number(cStat))
            + tag("xMotivo", xMotivo) + tag("chNFe", chave) + tag("tpEvento", QStringLiteral("110111"))
            + tag("xEvento", QStringLiteral("Cancelamento registrado")) + tag("nSeqEvento", QStringLiteral("1"))
            + tag("dhRegEvento", agoraTexto());
        if (!nProt.isEmpty())
            ret += tag("nProt", nProt);
        ret += "</infEvento></retEvento>";
        return "<retEnvEvento xmlns=\"" + QByteArray(Ns) + "\" versao=\"1.00\">" + tag("idLote", texto(raiz, "idLote"))
            + tag("tpAmb", tpAmb) + "<verAplic>" + VerAplic + "</verAplic>" + tag("cOrgao", QStringLiteral("43"))
            + tag("cStat", QStringLiteral("128")) + tag("xMotivo", QStringLiteral("Lote de Evento Processado")) + ret
            + "</retEnvEvento>";
    };
    if (!validador_.validar(documento).isEmpty())
        return resposta(215, QStringLiteral("Rejeição: Falha no schema XML"), {});
    QJsonObject notas = estado_.value(QStringLiteral("notas")).toObject();
    for (auto it = notas.begin(); it != notas.end(); ++it) {
        QJsonObject n = it.value().toObject();
        if (n.value(QStringLiteral("chave")).toString() != chave)
            continue;
        // The request's nProt must equal the stored authorisation protocol (222 otherwise), and a
        // note already cancelled gives 573.
        if (n.value(QStringLiteral("nProt")).toString() != texto(raiz, "nProt"))
            return resposta(222, QStringLiteral("Rejeição: Protocolo de Autorização de Uso difere do cadastrado"), {});
        if (n.value(QStringLiteral("situacao")).toString() == QLatin1String("cancelada"))
            return resposta(573, QStringLiteral("Rejeição: Duplicidade de Evento"), {});
        n.insert(QStringLiteral("situacao"), QStringLiteral("cancelada"));
        // The event gets its own new protocol, which appears in the answer but is not stored in
        // the note.
        const QString nProt = novoProtocolo();
        // QJsonObject values are copies, so the changed note is written back into notas and notas
        // back into estado_. The loop returns right after, so the insert does not disturb the
        // iteration.
        notas.insert(it.key(), n);
        estado_.insert(QStringLiteral("notas"), notas);
        return resposta(135, QStringLiteral("Evento registrado e vinculado a NF-e"), nProt);
    }
    return resposta(217, QStringLiteral("Rejeição: NF-e não consta na base de dados da SEFAZ"), {});
}

QByteArray Autoridade::inutilizar(const QByteArray& documento)
{
    xml::Documento doc = xml::ler(documento);
    xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
    const QString cnpj = texto(raiz, "CNPJ");
    const QString serie = texto(raiz, "serie");
    // Non-numeric limits read as 0.
    const qint64 ini = texto(raiz, "nNFIni").toLongLong();
    const qint64 fim = texto(raiz, "nNFFin").toLongLong();
    auto resposta = [&](int cStat, const QString& xMotivo, const QString& nProt) {
        QByteArray r = "<retInutNFe xmlns=\"" + QByteArray(Ns) + "\" versao=\"4.00\"><infInut>" + tag("tpAmb", texto(raiz, "tpAmb"))
            + "<verAplic>" + VerAplic + "</verAplic>" + tag("cStat", QString::number(cStat)) + tag("xMotivo", xMotivo)
            + tag("cUF", QStringLiteral("43"));
        // The range fields are echoed only on success, which is signalled by a non-empty nProt.
        // mod is always written as 65.
        if (!nProt.isEmpty())
            r += tag("ano", texto(raiz, "ano")) + tag("CNPJ", cnpj) + tag("mod", QStringLiteral("65")) + tag("serie", serie)
                + tag("nNFIni", QString::number(ini)) + tag("nNFFin", QString::number(fim));
        r += tag("dhRecbto", agoraTexto());
        if (!nProt.isEmpty())
            r += tag("nProt", nProt);
        return r + "</infInut></retInutNFe>";
    };
    if (!validador_.validar(documento).isEmpty())
        return resposta(215, QStringLiteral("Rejeição: Falha no schema XML"), {});
    // The range is inclusive, so ini equal to fim voids exactly one number.
    if (fim < ini)
        return resposta(253, QStringLiteral("Rejeição: Faixa de numeração inválida"), {});
    const QJsonObject notas = estado_.value(QStringLiteral("notas")).toObject();
    QJsonObject inutilizadas = estado_.value(QStringLiteral("inutilizadas")).toObject();
    // Every number is checked before any is stored, so a refused range changes nothing. Each
    // number is tested first against authorised notes (241), then against numbers already voided
    // (256).
    for (qint64 n = ini; n <= fim; ++n) {
        const QString chave = cnpj + QLatin1Char('-') + serie + QLatin1Char('-') + QString::number(n);
        if (notas.contains(chave))
            return resposta(241, QStringLiteral("Rejeição: Um número da faixa já foi utilizado"), {});
        if (inutilizadas.contains(chave))
            return resposta(256, QStringLiteral("Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ"), {});
    }
    const QString nProt = novoProtocolo();
    // The whole range shares one protocol. For example, 10 to 12 stores three entries with the
    // same nProt.
    for (qint64 n = ini; n <= fim; ++n)
        inutilizadas.insert(cnpj + QLatin1Char('-') + serie + QLatin1Char('-') + QString::number(n), nProt);
    estado_.insert(QStringLiteral("inutilizadas"), inutilizadas);
    return resposta(102, QStringLiteral("Inutilização de número homologado"), nProt);
}

} // namespace valdoria::sefaz
