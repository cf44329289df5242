#include "fiscal/nfce/xml.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

namespace valdoria::fiscal::nfce::xml {

namespace {
const xmlChar* u(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
}

Documento ler(const QByteArray& texto, bool manterEspacos)
{
    return Documento(xmlReadMemory(texto.constData(), int(texto.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | (manterEspacos ? 0 : XML_PARSE_NOBLANKS)));
}

QByteArray gravar(xmlDoc* doc)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    xmlSaveDoc(ctx, doc);
    xmlSaveClose(ctx);
    QByteArray corpo(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    while (corpo.endsWith('\n'))
        corpo.chop(1);
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + corpo;
}

QString limpar(const QString& texto)
{
    QString t;
    t.reserve(texto.size());
    for (const QChar c : texto)
        t += c.category() == QChar::Other_Control ? QLatin1Char(' ') : c;
    return t.simplified();
}

Elemento Elemento::filho(const char* nome)
{
    return Elemento(xmlNewChild(no_, nullptr, u(nome), nullptr));
}

Elemento& Elemento::campo(const char* nome, const QString& valor)
{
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
