#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

typedef struct _xmlSchema xmlSchema;
typedef struct _xmlDoc xmlDoc;
typedef xmlDoc* xmlDocPtr;

namespace valdoria::fiscal::nfce {

// Checks documents against the official NF-e 4.00 schemas. The schema set is parsed once, when
// the validator is made, and reused for every document.
class ValidadorEsquema {
public:
    // The folder with nfe_v4.00.xsd and the files it includes.
    explicit ValidadorEsquema(const QString& pastaEsquemas = pastaPadrao());
    ~ValidadorEsquema();
    ValidadorEsquema(const ValidadorEsquema&) = delete;
    ValidadorEsquema& operator=(const ValidadorEsquema&) = delete;

    // Empty when the schemas loaded; the reason otherwise.
    const QString& erroCarga() const { return erroCarga_; }

    // One message per failure, "[ %TAGNIVEL%%TAG% ]   %DESCRICAO% - %MSG%": the element's path
    // inside the document, its name, the schema's description of it and the parser's message.
    // Empty when the document is valid.
    QStringList validar(const QByteArray& xml) const;
    // The same on a document already parsed (the one just signed, not read back from its text).
    QStringList validar(xmlDocPtr doc) const;

    // VALDORIA_NFE_SCHEMAS, else "nfe-schemas" beside the program or in its share folder, else
    // the copy in the source tree.
    static QString pastaPadrao();

private:
    QString erroCarga_;
    xmlSchema* esquema_ = nullptr;
    QHash<QString, QString> descricoes_;  // "parent/element" and "element" → documentation
};

} // namespace valdoria::fiscal::nfce
