#pragma once

#include <QByteArray>
#include <QString>

namespace valdoria {

// Writes a whole file so that a full disk or a crash leaves either the old contents or the new
// ones, never a truncated file: the bytes go into a new temporary file in the same folder, every
// write is checked, the file is flushed to disk and closed, then renamed over the target and the
// folder is flushed as well. A failure removes the temporary file and leaves the target as it was.
// An existing file keeps its permissions; a new one gets rw-r--r--. A symbolic link is written
// through: the file it points to gets the new contents.
// Returns an empty text on success, otherwise "Não foi possível gravar <caminho>: <motivo>".
QString gravarArquivo(const QString& caminho, const QByteArray& conteudo);

} // namespace valdoria
