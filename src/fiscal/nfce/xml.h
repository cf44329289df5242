#pragma once

// Thin RAII layer over libxml2 for the document code of this folder.

#include <QByteArray>
#include <QString>
#include <libxml/tree.h>
#include <memory>

namespace valdoria::fiscal::nfce::xml {

struct LiberaDoc {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Documento = std::unique_ptr<xmlDoc, LiberaDoc>;

inline const char* NsNFe = "http://www.portalfiscal.inf.br/nfe";
inline const char* NsDsig = "http://www.w3.org/2000/09/xmldsig#";

// Parses a document without network access; nullptr when it is not well formed. Blank text
// between tags is dropped unless asked for (a signature over it must be checked as it came).
Documento ler(const QByteArray& texto, bool manterEspacos = false);

// UTF-8 text with the XML declaration and no whitespace between the tags.
QByteArray gravar(xmlDoc* doc);

// Text of the layout: Latin-1 only (see latin1), blanks collapsed, control characters dropped, no
// leading or trailing blank.
QString limpar(const QString& texto);

// The same, cut to the field's size (and trimmed again after the cut).
QString limpar(const QString& texto, int maximo);

// The layout's text fields take only Latin-1 characters. Typographic punctuation becomes its
// plain form (’ ‘ → ', “ ” → ", – — → -, … → ...), € becomes EUR, a letter with a mark outside
// Latin-1 keeps its base letter, and what has no near form (emoji, other scripts) is dropped.
QString latin1(const QString& texto);

// An element writer: every child is created in the parent's namespace.
class Elemento {
public:
    explicit Elemento(xmlNodePtr no) : no_(no) {}
    xmlNodePtr no() const { return no_; }

    Elemento filho(const char* nome);
    // Required element with its text (even when empty, so that the schema check reports it).
    Elemento& campo(const char* nome, const QString& valor);
    // Optional element, left out when the value is empty.
    Elemento& opcional(const char* nome, const QString& valor);
    Elemento& atributo(const char* nome, const QString& valor);

private:
    xmlNodePtr no_;
};

// First element with that local name in document order, or nullptr.
xmlNodePtr procurar(xmlNodePtr raiz, const char* nome);
QString texto(xmlNodePtr no);

} // namespace valdoria::fiscal::nfce::xml
