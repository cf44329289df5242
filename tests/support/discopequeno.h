#pragma once

// A small disk for the tests of what happens when the disk is full. The test runs again in a child
// process with private user and mount namespaces (`unshare -rm`), where a tmpfs of 64 KiB is
// mounted over a temporary folder; the rest of the machine never sees it. Use:
//
//     const QString pasta = valdoria::testing::pastaDiscoPequeno();
//     if (pasta.isEmpty())
//         return valdoria::testing::repetirEmDiscoPequeno();
//     ... the test, with `pasta` on the small disk ...

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace valdoria::testing {

// In the child: the folder of the small disk, mounted on the first call. In the test process: empty.
QString pastaDiscoPequeno();

// In the test process: runs the current test in the child and takes its outcome (failures, with the
// child's output). Where the child cannot mount its own file system the test is skipped with the
// reason.
void repetirEmDiscoPequeno();

// Fills the file system of `pasta` with the file "enchimento" until at most `folga` bytes are free.
void encherDisco(const QString& pasta, qint64 folga = 0);
qint64 espacoLivre(const QString& pasta);

// The names in a folder, hidden ones included, sorted.
QStringList conteudoPasta(const QString& pasta);

QByteArray lerArquivo(const QString& arquivo);

} // namespace valdoria::testing
