#pragma once

#include <QString>

namespace valdoria {

// Asks the operator for an existing file. The screens get it from whoever assembles them: the
// program shows the system's file dialog, tests answer with a file of their own.
class EscolhaArquivo {
public:
    virtual ~EscolhaArquivo() = default;
    // The chosen file, or empty when the operator gave up. `filtro` is in the file dialog's form,
    // "Arquivo Texto (*.txt)".
    virtual QString abrir(const QString& titulo, const QString& filtro) = 0;
};

} // namespace valdoria
