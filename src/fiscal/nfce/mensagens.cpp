/*
 * Builds the XML messages sent to the authority and reads its answers, using libxml2. Plain
 * requests are built node by node in the NF-e namespace. The authorisation batch, nfeProc and
 * procEventoNFe are joined as text, so an already signed document goes in byte for byte.
 * Cancellation and voiding sign one inner element through documentoAssinado. Each answer reader
 * returns a struct only when the root has the expected name in the NF-e namespace and a cStat is
 * present, and nullopt otherwise. ValidadorMensagens picks a schema from the root element, caches
 * each parsed schema per file and validates under its mutex. conferirProtocolo is meant to accept
 * a protocol before montarNfeProc joins it to the document.
 */
#include "fiscal/nfce/mensagens.h"

#include "fiscal/nfce/assinador.h"
#include "fiscal/nfce/uf.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/xml.h"

#include <QDir>
#include <QRegularExpression>
#include <libxml/xmlschemas.h>

namespace valdoria::fiscal::nfce {

namespace {

const xmlChar* u(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

QString nomeDe(xmlNodePtr n) { return QString::fromUtf8(reinterpret_cast<const char*>(n->name)); }

// Matches the local name only, whatever the namespace, and returns the first match. A null parent
// yields null, so chains like filho(filho(r, "a"), "b") never need checks in between.
xmlNodePtr filho(xmlNodePtr pai, const char* nome)
{
    for (xmlNodePtr n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, u(nome)))
            return n;
    return nullptr;
}

QString textoFilho(xmlNodePtr pai, const char* nome) { return xml::texto(filho(pai, nome)).trimmed(); }

// A missing or non-numeric element reads as 0, so a cStat of 0 means "not present" to the callers.
int inteiroFilho(xmlNodePtr pai, const char* nome)
{
    bool ok = false;
    const int v = textoFilho(pai, nome).toInt(&ok);
    return ok ? v : 0;
}

// The element on its own, with the namespace declarations it inherits.
QByteArray copiar(xmlNodePtr n)
{
    xml::Documento so(xmlNewDoc(u("1.0")));
    xmlNodePtr copia = xmlDocCopyNode(n, so.get(), 1);
    xmlDocSetRootElement(so.get(), copia);
    return xml::gravar(so.get());
}

// Drops a leading <?xml ... ?> so documents can be nested as text: "<?xml
// version=\"1.0\"?>\n<NFe>" becomes "<NFe>". An unterminated declaration yields an empty result.
QByteArray semDeclaracao(const QByteArray& documento)
{
    QByteArray d = documento.trimmed();
    if (d.startsWith("<?xml")) {
        const qsizetype fim = d.indexOf("?>");
        d = fim < 0 ? QByteArray() : d.mid(fim + 2).trimmed();
    }
    return d;
}

// The root element when it has the expected name in the NF-e namespace.
xmlNodePtr raizEsperada(xmlDocPtr doc, const char* nome)
{
    // Both name and namespace must match: an answer whose root carries no NF-e namespace is
    // treated as unreadable.
    xmlNodePtr r = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!r || !xmlStrEqual(r->name, u(nome)) || !r->ns || !xmlStrEqual(r->ns->href, u(NsNFeTexto)))
        return nullptr;
    return r;
}

// Without infProt there is no protocol. The whole protNFe element is kept in p.xml for the
// nfeProc, not just the parsed fields.
std::optional<Protocolo> lerProtocolo(xmlNodePtr protNFe)
{
    xmlNodePtr inf = filho(protNFe, "infProt");
    if (!inf)
        return std::nullopt;
    Protocolo p;
    p.cStat = inteiroFilho(inf, "cStat");
    p.xMotivo = textoFilho(inf, "xMotivo");
    p.chave = textoFilho(inf, "chNFe");
    p.numero = textoFilho(inf, "nProt");
    p.dhRecbto = textoFilho(inf, "dhRecbto");
    p.digVal = textoFilho(inf, "digVal");
    p.xml = copiar(protNFe);
    return p;
}

QString ambienteTexto(Ambiente a) { return QString::number(int(a)); }

// Fields are written in vector order, which must be the order the schema expects.
QByteArray documentoSimples(const char* raiz, const QString& versao,
                            const std::vector<std::pair<const char*, QString>>& campos)
{
    xml::Documento doc(xmlNewDoc(u("1.0")));
    xmlNodePtr r = xmlNewNode(nullptr, u(raiz));
    xmlDocSetRootElement(doc.get(), r);
    xmlSetNs(r, xmlNewNs(r, u(NsNFeTexto), nullptr));
    xml::Elemento e(r);
    e.atributo("versao", versao);
    for (const auto& [nome, valor] : campos)
        e.campo(nome, valor);
    return xml::gravar(doc.get());
}

// Builds a document with one signed element: the root, the element to sign with its fields
// already in place through `preencher`, and the signature after it.
template <class F>
Resultado<QByteArray> documentoAssinado(const char* raiz, const QString& versao, const char* assinado,
                                        const QString& id, const CertificadoA1& certificado, F preencher)
{
    xml::Documento doc(xmlNewDoc(u("1.0")));
    xmlNodePtr r = xmlNewNode(nullptr, u(raiz));
    xmlDocSetRootElement(doc.get(), r);
    xmlSetNs(r, xmlNewNs(r, u(NsNFeTexto), nullptr));
    xml::Elemento(r).atributo("versao", versao);
    xml::Elemento inf = xml::Elemento(r).filho(assinado);
    inf.atributo("Id", id);
    // Every field is filled before signing so that all of them fall under the signature. A signing
    // error is passed through unchanged and no document is produced.
    preencher(inf);
    auto digest = assinarElemento(doc.get(), inf.no(), certificado);
    if (!digest)
        return Resultado<QByteArray>::falha(digest.erro);
    return Resultado<QByteArray>::ok(xml::gravar(doc.get()));
}

} // namespace

// ---- schemas -------------------------------------------------------------------------------

ValidadorMensagens::ValidadorMensagens(QString pastaEsquemas)
    : pasta_(pastaEsquemas.isEmpty() ? ValidadorEsquema::pastaPadrao() : std::move(pastaEsquemas))
{
}

// Null entries are cached parse failures and are skipped.
ValidadorMensagens::~ValidadorMensagens()
{
    for (xmlSchema* e : std::as_const(esquemas_))
        if (e)
            xmlSchemaFree(e);
}

// Called from validar with mutex_ held. A failed parse is cached as null too, so a missing or
// broken schema file is not read again for the life of this validator.
xmlSchema* ValidadorMensagens::esquema(const QString& arquivo) const
{
    if (auto it = esquemas_.constFind(arquivo); it != esquemas_.cend())
        return it.value();
    const QByteArray caminho = QDir(pasta_).filePath(arquivo).toLocal8Bit();
    xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(caminho.constData());
    xmlSchema* e = p ? xmlSchemaParse(p) : nullptr;
    if (p)
        xmlSchemaFreeParserCtxt(p);
    esquemas_.insert(arquivo, e);
    return e;
}

// An empty list means the document is valid; otherwise one message per schema error.
QStringList ValidadorMensagens::validar(const QByteArray& documento) const
{
    static const QHash<QString, QString> porRaiz = {
        {QStringLiteral("enviNFe"), QStringLiteral("enviNFe_v4.00.xsd")},
        {QStringLiteral("consReciNFe"), QStringLiteral("consReciNFe_v4.00.xsd")},
        {QStringLiteral("consStatServ"), QStringLiteral("consStatServ_v4.00.xsd")},
        {QStringLiteral("consSitNFe"), QStringLiteral("consSitNFe_v4.00.xsd")},
        {QStringLiteral("envEvento"), QStringLiteral("envEventoCancNFe_v1.00.xsd")},
        {QStringLiteral("inutNFe"), QStringLiteral("inutNFe_v4.00.xsd")},
    };
    xml::Documento doc = xml::ler(documento);
    if (!doc)
        return {QStringLiteral("XML mal formado.")};
    const QString raiz = nomeDe(xmlDocGetRootElement(doc.get()));
    QString arquivo = porRaiz.value(raiz);
    // Each kind of event has its own schema under the same root.
    if (raiz == QLatin1String("envEvento")
        && textoFilho(filho(filho(xmlDocGetRootElement(doc.get()), "evento"), "infEvento"), "tpEvento")
               == QString::number(EventoCancelamentoSubstituicao))
        arquivo = QStringLiteral("envEventoCancSubst_v1.00.xsd");
    if (arquivo.isEmpty())
        return {QStringLiteral("Documento desconhecido: ") + raiz};

    // The lock covers both the cache lookup and validation against the shared schema object.
    std::lock_guard trava(mutex_);
    xmlSchema* e = esquema(arquivo);
    if (!e)
        return {QStringLiteral("Schema não encontrado: ") + QDir(pasta_).filePath(arquivo)};
    QStringList erros;
    xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(e);
    // A capture-less lambda converts to the C callback. Each message is prefixed with the
    // offending element, giving for example "cStat: ...".
    xmlSchemaSetValidStructuredErrors(ctx, [](void* dados, xmlErrorPtr erro) {
        auto* lista = static_cast<QStringList*>(dados);
        QString msg = QString::fromUtf8(erro->message).trimmed();
        const auto* no = static_cast<const xmlNode*>(erro->node);
        if (no && no->name)
            msg = QStringLiteral("%1: %2").arg(QString::fromUtf8(reinterpret_cast<const char*>(no->name)), msg);
        lista->append(msg);
    }, &erros);
    const int r = xmlSchemaValidateDoc(ctx, doc.get());
    xmlSchemaFreeValidCtxt(ctx);
    // A non-zero result with no reported error (such as libxml2's internal -1) still yields a
    // failure message.
    if (r != 0 && erros.isEmpty())
        erros.append(QStringLiteral("Documento inválido."));
    return erros;
}

// ---- documents -----------------------------------------------------------------------------

std::optional<DadosNFe> dadosNFe(const QByteArray& texto)
{
    // Accepts either a bare NFe or an nfeProc, reading the NFe inside the wrapper.
    xml::Documento doc = xml::ler(texto);
    xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (raiz && xmlStrEqual(raiz->name, u("nfeProc")))
        raiz = filho(raiz, "NFe");
    if (!raiz || !xmlStrEqual(raiz->name, u("NFe")))
        return std::nullopt;
    xmlNodePtr inf = filho(raiz, "infNFe");
    if (!inf)
        return std::nullopt;
    DadosNFe d;
    xmlChar* id = xmlGetProp(inf, u("Id"));
    // The Id is a three-character prefix followed by the key, so mid(3) keeps the 44-digit key. A
    // missing Id gives an empty key.
    d.chave = QString::fromUtf8(reinterpret_cast<const char*>(id)).mid(3);
    xmlFree(id);
    xmlNodePtr ide = filho(inf, "ide");
    d.numero = textoFilho(ide, "nNF");
    d.serie = textoFilho(ide, "serie");
    d.dhEmi = textoFilho(ide, "dhEmi");
    d.tpEmis = inteiroFilho(ide, "tpEmis");
    d.ambiente = inteiroFilho(ide, "tpAmb") == 2 ? Ambiente::Homologacao : Ambiente::Producao;
    d.cnpj = textoFilho(filho(inf, "emit"), "CNPJ");
    xmlNodePtr assinatura = filho(raiz, "Signature");
    // Empty when the document carries no Signature.
    d.digestValue = xml::texto(assinatura ? xml::procurar(assinatura->children, "DigestValue") : nullptr).trimmed();
    return d;
}

QByteArray extrairNFe(const QByteArray& texto)
{
    xml::Documento doc = xml::ler(texto);
    xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (raiz && xmlStrEqual(raiz->name, u("nfeProc")))
        raiz = filho(raiz, "NFe");
    if (!raiz || !xmlStrEqual(raiz->name, u("NFe")))
        return {};
    return copiar(raiz);
}

// indSinc 1 asks for an answer in the same call and 0 for a receipt to query later.
QByteArray pedidoAutorizacao(const QByteArray& nfeAssinada, const QString& idLote, bool sincrono)
{
    // The signed document goes in as it is: rebuilding it could disturb what was signed.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><enviNFe xmlns=\"")
        + NsNFeTexto + "\" versao=\"4.00\"><idLote>" + idLote.toUtf8() + "</idLote><indSinc>"
        + (sincrono ? "1" : "0") + "</indSinc>" + semDeclaracao(nfeAssinada) + "</enviNFe>";
}

QByteArray pedidoRetAutorizacao(Ambiente ambiente, const QString& nRec)
{
    return documentoSimples("consReciNFe", QStringLiteral("4.00"),
                            {{"tpAmb", ambienteTexto(ambiente)}, {"nRec", nRec}});
}

QByteArray pedidoStatus(Ambiente ambiente, const QString& uf)
{
    return documentoSimples("consStatServ", QStringLiteral("4.00"),
                            {{"tpAmb", ambienteTexto(ambiente)},
                             {"cUF", QString::number(codigoUf(uf))},
                             {"xServ", QStringLiteral("STATUS")}});
}

QByteArray pedidoConsulta(Ambiente ambiente, const QString& chave)
{
    return documentoSimples("consSitNFe", QStringLiteral("4.00"),
                            {{"tpAmb", ambienteTexto(ambiente)},
                             {"xServ", QStringLiteral("CONSULTAR")}, {"chNFe", chave}});
}

Resultado<QByteArray> pedidoCancelamento(const DadosCancelamento& d, const CertificadoA1& certificado,
                                         QByteArray* eventoSaida)
{
    // A non-empty substitute key alone selects the substitution event with its extra fields.
    const bool substituicao = !d.chaveSubstituta.isEmpty();
    const QString tipo = QString::number(substituicao ? EventoCancelamentoSubstituicao : EventoCancelamento);
    // ID + event type + 44-digit key + "01". The trailing "01" is nSeqEvento 1 written in two
    // digits.
    const QString id = QStringLiteral("ID") + tipo + d.chave + QStringLiteral("01");
    auto evento = documentoAssinado("evento", QStringLiteral("1.00"), "infEvento", id, certificado,
        [&](xml::Elemento& inf) {
            inf.campo("cOrgao", QString::number(codigoUf(d.uf)))
                .campo("tpAmb", ambienteTexto(d.ambiente))
                .campo("CNPJ", d.cnpj)
                .campo("chNFe", d.chave)
                .campo("dhEvento", dataHoraUf(d.quando, d.uf))
                .campo("tpEvento", tipo)
                .campo("nSeqEvento", QStringLiteral("1"))
                .campo("verEvento", QStringLiteral("1.00"));
            xml::Elemento det = inf.filho("detEvento");
            det.atributo("versao", QStringLiteral("1.00"));
            if (substituicao) {
                det.campo("descEvento", QStringLiteral("Cancelamento por substituicao"))
                    .campo("cOrgaoAutor", QString::number(codigoUf(d.uf)))
                    .campo("tpAutor", QStringLiteral("1"))
                    .campo("verAplic", d.verAplic.isEmpty() ? QStringLiteral("1") : d.verAplic.left(20))
                    .campo("nProt", d.protocolo)
                    .campo("xJust", d.justificativa)
                    .campo("chNFeRef", d.chaveSubstituta);
            } else {
                det.campo("descEvento", QStringLiteral("Cancelamento"))
                    .campo("nProt", d.protocolo)
                    .campo("xJust", d.justificativa);
            }
        });
    if (!evento)
        return evento;
    // The signed evento alone is handed back so it can later be joined to its retEvento in
    // montarProcEvento.
    if (eventoSaida)
        *eventoSaida = *evento;
    // The lot always has idLote 1 and carries this single event.
    return Resultado<QByteArray>::ok(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><envEvento xmlns=\"")
        + NsNFeTexto + "\" versao=\"1.00\"><idLote>1</idLote>" + semDeclaracao(*evento) + "</envEvento>");
}

Resultado<QByteArray> pedidoInutilizacao(const DadosInutilizacao& d, const CertificadoA1& certificado)
{
    // Two zero-padded digits, so a year ending in 09 gives "09".
    const QString ano = QString::number(d.ano % 100).rightJustified(2, QLatin1Char('0'));
    // The Id pads series to 3 digits and both numbers to 9; series 1 voiding 5 to 7 ends in
    // "65001000000005000000007". The fields below carry the same values unpadded.
    const QString id = QStringLiteral("ID") + QString::number(codigoUf(d.uf)) + ano + d.cnpj
        + QStringLiteral("65") + QString::number(d.serie).rightJustified(3, QLatin1Char('0'))
        + QString::number(d.inicial).rightJustified(9, QLatin1Char('0'))
        + QString::number(d.final_).rightJustified(9, QLatin1Char('0'));
    return documentoAssinado("inutNFe", QStringLiteral("4.00"), "infInut", id, certificado,
        [&](xml::Elemento& inf) {
            inf.campo("tpAmb", ambienteTexto(d.ambiente))
                .campo("xServ", QStringLiteral("INUTILIZAR"))
                .campo("cUF", QString::number(codigoUf(d.uf)))
                .campo("ano", ano)
                .campo("CNPJ", d.cnpj)
                .campo("mod", QStringLiteral("65"))
                .campo("serie", QString::number(d.serie))
                .campo("nNFIni", QString::number(d.inicial))
                .campo("nNFFin", QString::number(d.final_))
                .campo("xJust", d.justificativa);
        });
}

// ---- answers -------------------------------------------------------------------------------

std::optional<RetornoAutorizacao> lerRetornoAutorizacao(const QByteArray& texto)
{
    // Reads both the immediate answer to a send and the answer to a receipt query, which share
    // this layout.
    xml::Documento doc = xml::ler(texto);
    xmlNodePtr r = raizEsperada(doc.get(), "retEnviNFe");
    if (!r)
        r = raizEsperada(doc.get(), "retConsReciNFe");
    if (!r || !filho(r, "cStat"))
        return std::nullopt;
    RetornoAutorizacao a;
    a.cStat = inteiroFilho(r, "cStat");
    a.xMotivo = textoFilho(r, "xMotivo");
    // nRec is taken from infRec when present, otherwise from directly under the root.
    a.nRec = textoFilho(filho(r, "infRec"), "nRec");
    if (a.nRec.isEmpty())
        a.nRec = textoFilho(r, "nRec");
    // Only the first protNFe under the root is read.
    if (xmlNodePtr p = filho(r, "protNFe"))
        a.protocolo = lerProtocolo(p);
    return a;
}

std::optional<RetornoConsulta> lerRetornoConsulta(const QByteArray& texto)
{
    xml::Documento doc = xml::ler(texto);
    xmlNodePtr r = raizEsperada(doc.get(), "retConsSitNFe");
    if (!r || !filho(r, "cStat"))
        return std::nullopt;
    RetornoConsulta c;
    c.cStat = inteiroFilho(r, "cStat");
    c.xMotivo = textoFilho(r, "xMotivo");
    c.chave = textoFilho(r, "chNFe");
    c.tpAmb = inteiroFilho(r, "tpAmb");
    if (xmlNodePtr p = filho(r, "protNFe"))
        c.protocolo = lerProtocolo(p);
    // Only a registered cancellation of this same key counts; other events are ignored.
    for (xmlNodePtr n = r->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "procEventoNFe") != 0)
            continue;
        xmlNodePtr inf = filho(filho(n, "retEvento"), "infEvento");
        if (!inf)
            continue;
        CancelamentoRegistrado e;
        e.tpEvento = inteiroFilho(inf, "tpEvento");
        e.cStat = inteiroFilho(inf, "cStat");
        e.chave = textoFilho(inf, "chNFe");
        e.protocolo = textoFilho(inf, "nProt");
        e.dhRegEvento = textoFilho(inf, "dhRegEvento");
        // When several events qualify, the last one in document order is the one kept.
        if ((e.tpEvento == EventoCancelamento || e.tpEvento == EventoCancelamentoSubstituicao)
            && (e.cStat == 135 || e.cStat == 155) && !e.protocolo.isEmpty() && e.chave == c.chave) {
            e.procEvento = copiar(n);
            c.cancelamento = e;
        }
    }
    return c;
}

std::optional<RetornoStatus> lerRetornoStatus(const QByteArray& texto)
{
    xml::Documento doc = xml::ler(texto);
    xmlNodePtr r = raizEsperada(doc.get(), "retConsStatServ");
    if (!r || !filho(r, "cStat"))
        return std::nullopt;
    // Returns cStat, xMotivo and dhRecbto in that order.
    return RetornoStatus{inteiroFilho(r, "cStat"), textoFilho(r, "xMotivo"), textoFilho(r, "dhRecbto")};
}

std::optional<RetornoEvento> lerRetornoEvento(const QByteArray& texto)
{
    xml::Documento doc = xml::ler(texto);
    xmlNodePtr r = raizEsperada(doc.get(), "retEnvEvento");
    if (!r || !filho(r, "cStat"))
        return std::nullopt;
    RetornoEvento e;
    e.cStatLote = inteiroFilho(r, "cStat");
    e.xMotivoLote = textoFilho(r, "xMotivo");
    // Without retEvento only the lot's status is filled. xmlRetEvento keeps the whole element for
    // montarProcEvento.
    if (xmlNodePtr ret = filho(r, "retEvento")) {
        xmlNodePtr inf = filho(ret, "infEvento");
        e.cStat = inteiroFilho(inf, "cStat");
        e.xMotivo = textoFilho(inf, "xMotivo");
        e.protocolo = textoFilho(inf, "nProt");
        e.dhRegEvento = textoFilho(inf, "dhRegEvento");
        e.xmlRetEvento = copiar(ret);
    }
    return e;
}

std::optional<RetornoInutilizacao> lerRetornoInutilizacao(const QByteArray& texto)
{
    xml::Documento doc = xml::ler(texto);
    xmlNodePtr r = raizEsperada(doc.get(), "retInutNFe");
    // cStat sits under infInut, not the root. A wrong root gives a null r and so a null inf, which
    // means nullopt.
    xmlNodePtr inf = filho(r, "infInut");
    if (!inf || !filho(inf, "cStat"))
        return std::nullopt;
    // Keeps the whole answer text as received, not a copy of an element.
    return RetornoInutilizacao{inteiroFilho(inf, "cStat"), textoFilho(inf, "xMotivo"),
                               textoFilho(inf, "nProt"), textoFilho(inf, "dhRecbto"), texto};
}

// Empty text means the protocol is accepted. The checks run in this order and the first failure is
// reported: status 100 or 150, same key, a 15-digit number (so "1234" fails here), digVal equal to
// the signed document's digest, and an ISO receipt time.
QString conferirProtocolo(const Protocolo& p, const QString& chave, const QString& digestValue)
{
    if (p.cStat != 100 && p.cStat != 150)
        return QStringLiteral("o protocolo não é de autorização (código %1).").arg(p.cStat);
    if (p.chave != chave)
        return QStringLiteral("o protocolo é de outra chave de acesso (%1).").arg(p.chave.left(44));
    static const QRegularExpression protocolo(QStringLiteral("^[0-9]{15}$"));
    if (!protocolo.match(p.numero).hasMatch())
        return QStringLiteral("número de protocolo inválido.");
    if (p.digVal != digestValue)
        return QStringLiteral("o protocolo autoriza um conteúdo diferente do documento enviado (digVal).");
    if (!QDateTime::fromString(p.dhRecbto, Qt::ISODate).isValid())
        return QStringLiteral("data e hora de recebimento inválidas.");
    return {};
}

QByteArray montarNfeProc(const QByteArray& nfeAssinada, const QByteArray& protNFe)
{
    // A document read back from disk after a stop may already be the nfeProc kept last time.
    {
        xml::Documento doc = xml::ler(nfeAssinada);
        xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
        // Unwraps once, so an nfeProc is never nested inside another one.
        if (raiz && xmlStrEqual(raiz->name, u("nfeProc")))
            return montarNfeProc(extrairNFe(nfeAssinada), protNFe);
    }
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"")
        + NsNFeTexto + "\" versao=\"4.00\">" + semDeclaracao(nfeAssinada) + semDeclaracao(protNFe)
        + "</nfeProc>";
}

QByteArray montarProcEvento(const QByteArray& evento, const QByteArray& retEvento)
{
    // The signed evento comes first, followed by the authority's retEvento.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe xmlns=\"")
        + NsNFeTexto + "\" versao=\"1.00\">" + semDeclaracao(evento) + semDeclaracao(retEvento)
        + "</procEventoNFe>";
}

QString chaveDoMotivo(const QString& xMotivo)
{
    // Takes the 44 digits that follow "chNFe" and a colon, with spaces allowed around the colon.
    // Returns empty when the reason carries no key.
    static const QRegularExpression re(QStringLiteral("chNFe\\s*:\\s*([0-9]{44})"));
    const auto m = re.match(xMotivo);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace valdoria::fiscal::nfce
