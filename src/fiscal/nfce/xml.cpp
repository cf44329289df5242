/*
 * Wraps libxml2 for the NFC-e code. ler parses bytes into an owning Documento, and gravar writes
 * one back under a fixed UTF-8 declaration. Elemento writes elements whose text goes through
 * limpar, which relies on latin1. procurar and texto read answers back.
 */
#include "fiscal/nfce/xml.h"

#include <QList>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>

namespace valdoria::fiscal::nfce::xml {

namespace {
const xmlChar* u(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
}

Documento ler(const QByteArray& texto, bool manterEspacos)
{
    // XML_PARSE_NONET keeps the parser from fetching anything over the network. Without
    // manterEspacos, XML_PARSE_NOBLANKS drops the blank text nodes between tags.
    return Documento(xmlReadMemory(texto.constData(), int(texto.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | (manterEspacos ? 0 : XML_PARSE_NOBLANKS)));
}

QByteArray gravar(xmlDoc* doc)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    // XML_SAVE_NO_DECL suppresses libxml2's own declaration, so the fixed one prepended below is
    // the only one and has no newline after it.
    xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    xmlSaveDoc(ctx, doc);
    xmlSaveClose(ctx);
    QByteArray corpo(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    // Trailing newlines from the serializer are removed so that nothing follows the root element's
    // closing tag.
    while (corpo.endsWith('\n'))
        corpo.chop(1);
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + corpo;
}

QString latin1(const QString& texto)
{
    QString t;
    t.reserve(texto.size());
    // Composed first, so that a letter typed with a separate accent keeps it when both fit.
    for (const char32_t c : texto.normalized(QString::NormalizationForm_C).toUcs4()) {
        if (c <= 0xFF) {
            t += QChar(c);
            continue;
        }
        // Typographic quotes, primes and dashes become their ASCII forms and the euro sign becomes
        // EUR here, because the general rule below would drop them.
        switch (c) {
        case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x2035: case 0x02BC:
            t += QLatin1Char('\'');
            continue;
        case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: case 0x2036:
            t += QLatin1Char('"');
            continue;
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212:
            t += QLatin1Char('-');
            continue;
        case 0x20AC:
            t += QLatin1String("EUR");
            continue;
        default:
            break;
        }
        // Compatibility forms (ligatures, odd spaces, ™, …) and letters with marks: the
        // decomposition without its marks, when what is left fits.
        const QString partes = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
        // The decomposition's non-spacing marks are skipped. So a ligature keeps its plain
        // letters, and a letter with a mark outside Latin-1 keeps only its base letter. When any
        // remaining part is above 0xFF, as with an emoji or a letter of another script, the
        // character is dropped entirely.
        QString base;
        bool cabe = true;
        for (const QChar p : partes) {
            if (p.category() == QChar::Mark_NonSpacing)
                continue;
            if (p.unicode() > 0xFF) {
                cabe = false;
                break;
            }
            base += p;
        }
        if (cabe)
            t += base;
    }
    return t;
}

QString limpar(const QString& texto)
{
    QString t;
    const QString l = latin1(texto);
    t.reserve(l.size());
    // latin1 runs first, and then control characters become blanks that simplified collapses and
    // trims away.
    for (const QChar c : l)
        t += c.category() == QChar::Other_Control ? QLatin1Char(' ') : c;
    return t.simplified();
}

QString limpar(const QString& texto, int maximo)
{
    // Trimmed again because the cut may end on a blank: "ABC DEF" with maximo 4 gives "ABC".
    return limpar(texto).left(maximo).trimmed();
}

Elemento Elemento::filho(const char* nome)
{
    // A null namespace makes libxml2 give the child its parent's namespace.
    return Elemento(xmlNewChild(no_, nullptr, u(nome), nullptr));
}

Elemento& Elemento::campo(const char* nome, const QString& valor)
{
    // xmlNewTextChild escapes the text, so & or < in a value is written as an entity.
    xmlNewTextChild(no_, nullptr, u(nome), u(limpar(valor).toUtf8().constData()));
    return *this;
}

Elemento& Elemento::opcional(const char* nome, const QString& valor)
{
    if (!limpar(valor).isEmpty())
        campo(nome, valor);
    return *this;
}

Elemento& Elemento::atributo(const char* nome, const QString& valor)
{
    xmlSetProp(no_, u(nome), u(valor.toUtf8().constData()));
    return *this;
}

xmlNodePtr procurar(xmlNodePtr raiz, const char* nome)
{
    for (xmlNodePtr n = raiz; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        // Names are compared without their namespace. The search is depth first, so an element's
        // children come before its next sibling.
        if (xmlStrEqual(n->name, u(nome)))
            return n;
        if (xmlNodePtr achado = procurar(n->children, nome))
            return achado;
    }
    return nullptr;
}

QString texto(xmlNodePtr no)
{
    if (!no)
        return {};
    xmlChar* c = xmlNodeGetContent(no);
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(c));
    xmlFree(c);
    return s;
}

} // namespace valdoria::fiscal::nfce::xml
