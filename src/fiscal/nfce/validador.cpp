/*
 * Validates NFC-e messages with libxml2 against nfe_v4.00.xsd, which is loaded once from a schema
 * folder. Each schema error becomes an operator line naming the element's path, its layout
 * documentation and the message. The constructor parses the schema and reads every documented
 * element of leiauteNFe_v4.00.xsd into descricoes_. validar hands coletar a Coleta that points at
 * that table, and libxml2 calls coletar once per error. When loading failed, every validation
 * returns the single load error.
 */
#include "fiscal/nfce/validador.h"

#include "fiscal/nfce/xml.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

namespace valdoria::fiscal::nfce {

namespace {

const xmlChar* u(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// xmlGetProp returns a copy that must be freed. A missing attribute gives a null pointer, which
// becomes an empty QString.
QString atributo(xmlNodePtr n, const char* nome)
{
    xmlChar* v = xmlGetProp(n, u(nome));
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

bool ehXs(xmlNodePtr n, const char* nome)
{
    return n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, u(nome));
}

// Documentation of every named element of the layout, by "parent/element" and by name alone.
void lerDescricoes(xmlNodePtr no, const QString& pai, QHash<QString, QString>& saida)
{
    // The recursion passes a new parent only through named xs:element nodes, so the complexType
    // and sequence levels between them never enter the key. An element "ide" declared within
    // "infNFe" is stored both as "infNFe/ide" and as "ide".
    for (xmlNodePtr n = no ? no->children : nullptr; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        QString proximoPai = pai;
        if (ehXs(n, "element") && xmlHasProp(n, u("name"))) {
            const QString nome = atributo(n, "name");
            for (xmlNodePtr a = n->children; a; a = a->next) {
                if (!ehXs(a, "annotation"))
                    continue;
                for (xmlNodePtr d = a->children; d; d = d->next)
                    if (ehXs(d, "documentation")) {
                        const QString texto = xml::limpar(xml::texto(d));
                        // The first text seen for a key is kept, and later declarations with the
                        // same parent/name or name do not overwrite it.
                        if (!saida.contains(pai + QLatin1Char('/') + nome))
                            saida.insert(pai + QLatin1Char('/') + nome, texto);
                        if (!saida.contains(nome))
                            saida.insert(nome, texto);
                        // Only the first documentation of an annotation is used.
                        break;
                    }
            }
            proximoPai = nome;
        }
        lerDescricoes(n, proximoPai, saida);
    }
}

struct Coleta {
    const QHash<QString, QString>* descricoes;
    QStringList mensagens;
};

QString caminho(xmlNodePtr no)
{
    QStringList partes;
    // The walk goes up from the node's parent and stops at the first non-element, the document
    // node. A node prod inside NFe/infNFe/det gives "NFe/infNFe/det/", and the root element gives
    // an empty path.
    for (xmlNodePtr n = no ? no->parent : nullptr; n && n->type == XML_ELEMENT_NODE; n = n->parent)
        partes.prepend(QString::fromUtf8(reinterpret_cast<const char*>(n->name)));
    return partes.isEmpty() ? QString() : partes.join(QLatin1Char('/')) + QLatin1Char('/');
}

void coletar(void* dados, xmlErrorPtr erro)
{
    auto* c = static_cast<Coleta*>(dados);
    auto* no = static_cast<xmlNodePtr>(erro->node);
    QString msg = xml::limpar(QString::fromUtf8(erro->message));
    // The NF-e and XML-signature namespace prefixes are stripped, so the messages show plain
    // element names.
    msg.remove(QStringLiteral("{http://www.portalfiscal.inf.br/nfe}"));
    msg.remove(QStringLiteral("{http://www.w3.org/2000/09/xmldsig#}"));
    QString tag, nivel, descricao;
    // An error with no element node leaves path, tag and description empty, so its line starts
    // with "[  ]".
    if (no && no->type == XML_ELEMENT_NODE) {
        tag = QString::fromUtf8(reinterpret_cast<const char*>(no->name));
        nivel = caminho(no);
        const QString pai = no->parent && no->parent->type == XML_ELEMENT_NODE
            ? QString::fromUtf8(reinterpret_cast<const char*>(no->parent->name)) : QString();
        // The parent/element description is preferred and the name alone is the fallback. An
        // undocumented element gets an empty description.
        descricao = c->descricoes->value(pai + QLatin1Char('/') + tag, c->descricoes->value(tag));
    }
    // For prod under NFe/infNFe/det this yields "[ NFe/infNFe/det/prod ]   <documentation> -
    // <message>".
    QString linha = QStringLiteral("[ %TAGNIVEL%%TAG% ]   %DESCRICAO% - %MSG%");
    linha.replace(QStringLiteral("%TAGNIVEL%"), nivel).replace(QStringLiteral("%TAG%"), tag)
        .replace(QStringLiteral("%DESCRICAO%"), descricao).replace(QStringLiteral("%MSG%"), msg);
    c->mensagens << linha;
}

} // namespace

QString ValidadorEsquema::pastaPadrao()
{
    // The search order is the VALDORIA_NFE_SCHEMAS variable, then a nfe-schemas folder beside the
    // executable, then the share folder above it; a folder is accepted only if it holds
    // nfe_v4.00.xsd. The last resort is the folder fixed at build time, which is returned without
    // that check.
    if (const QString env = qEnvironmentVariable("VALDORIA_NFE_SCHEMAS"); !env.isEmpty())
        return env;
    if (QCoreApplication::instance()) {
        const QString app = QCoreApplication::applicationDirPath();
        for (const QString& p : {app + QStringLiteral("/nfe-schemas"),
                                 app + QStringLiteral("/../share/valdoria/nfe-schemas")})
            if (QFileInfo::exists(p + QStringLiteral("/nfe_v4.00.xsd")))
                return QDir::cleanPath(p);
    }
    return QStringLiteral(VALDORIA_NFE_SCHEMAS_FONTE);
}

ValidadorEsquema::ValidadorEsquema(const QString& pastaEsquemas)
{
    const QString principal = pastaEsquemas + QStringLiteral("/nfe_v4.00.xsd");
    if (!QFileInfo::exists(principal)) {
        erroCarga_ = QStringLiteral("Schema da NF-e não encontrado: ") + principal;
        return;
    }
    const QByteArray caminhoEsquema = QFile::encodeName(principal);
    xmlSchemaParserCtxtPtr ctx = xmlSchemaNewParserCtxt(caminhoEsquema.constData());
    // Parser errors are silenced, so a failure shows only as a null esquema_ and the text in
    // erroCarga_.
    xmlSchemaSetParserStructuredErrors(ctx, [](void*, xmlErrorPtr) {}, nullptr);
    esquema_ = xmlSchemaParse(ctx);
    xmlSchemaFreeParserCtxt(ctx);
    if (!esquema_) {
        erroCarga_ = QStringLiteral("Schema da NF-e inválido: ") + principal;
        return;
    }
    const QByteArray leiaute = QFile::encodeName(pastaEsquemas + QStringLiteral("/leiauteNFe_v4.00.xsd"));
    // The layout file only feeds the descriptions. If it cannot be read, validation still runs
    // with empty descriptions. XML_PARSE_NONET keeps the parser off the network.
    if (xmlDocPtr d = xmlReadFile(leiaute.constData(), "UTF-8", XML_PARSE_NONET | XML_PARSE_NOBLANKS)) {
        lerDescricoes(xmlDocGetRootElement(d), QString(), descricoes_);
        xmlFreeDoc(d);
    }
}

ValidadorEsquema::~ValidadorEsquema()
{
    if (esquema_)
        xmlSchemaFree(esquema_);
}

QStringList ValidadorEsquema::validar(const QByteArray& texto) const
{
    // A schema that did not load turns every call into its load error.
    if (!esquema_)
        return {erroCarga_};
    xml::Documento doc = xml::ler(texto);
    if (!doc)
        return {QStringLiteral("[  ]    - XML mal formado")};
    return validar(doc.get());
}

QStringList ValidadorEsquema::validar(xmlDocPtr doc) const
{
    if (!esquema_)
        return {erroCarga_};
    Coleta coleta{&descricoes_, {}};
    xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(esquema_);
    xmlSchemaSetValidStructuredErrors(ctx, coletar, &coleta);
    const int r = xmlSchemaValidateDoc(ctx, doc);
    xmlSchemaFreeValidCtxt(ctx);
    // A nonzero result with no collected error still yields one line, so a failed validation never
    // returns an empty list.
    if (r != 0 && coleta.mensagens.isEmpty())
        coleta.mensagens << QStringLiteral("[  ]    - Falha na validação do schema");
    return coleta.mensagens;
}

} // namespace valdoria::fiscal::nfce
