/*
 * Runs a disk-full test against a real 64 KiB tmpfs without touching the machine. In the test
 * process, repetirEmDiscoPequeno reruns the current test in a child under `unshare -rm` and passes
 * it the folder through VALDORIA_DISCO_PEQUENO. In the child, pastaDiscoPequeno sees that variable
 * and mounts the tmpfs over the folder once. The child exits with SemMontagem when mounting fails,
 * which the parent turns into a skip. The remaining helpers measure and fill free space and read
 * folder contents.
 */
#include "support/discopequeno.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace valdoria::testing {

namespace {

// Set only in the child's environment, so its presence is what tells the child apart from the test
// process.
const char* const VariavelPasta = "VALDORIA_DISCO_PEQUENO";
// The child's exit code when it could not mount the small disk.
constexpr int SemMontagem = 77;

QString montar()
{
    const QString pasta = qEnvironmentVariable(VariavelPasta);
    const QByteArray nome = QFile::encodeName(pasta);
    // nosuid and nodev, with 64 KiB of space, inside the child's private mount namespace.
    if (::mount("tmpfs", nome.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
        std::printf("Não foi possível montar um tmpfs em %s: %s\n", nome.constData(),
                    qPrintable(qt_error_string(errno)));
        std::fflush(stdout);
        // _Exit ends the child at once with the agreed code, after flushing the reason so the
        // parent can show it.
        std::_Exit(SemMontagem);
    }
    return pasta;
}

} // namespace

QString pastaDiscoPequeno()
{
    if (qEnvironmentVariableIsEmpty(VariavelPasta))
        return {};
    // The static runs montar only on the first call, so later calls in the same child reuse the
    // mount instead of stacking another.
    static const QString pasta = montar();
    return pasta;
}

void repetirEmDiscoPequeno()
{
    // Probes whether unprivileged user and mount namespaces work here; if not, the test is skipped
    // with the reason.
    QProcess sonda;
    sonda.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("true")});
    if (!sonda.waitForFinished(30000) || sonda.exitStatus() != QProcess::NormalExit || sonda.exitCode() != 0)
        GTEST_SKIP() << "sem namespaces de montagem próprios (unshare -rm): "
                     << (sonda.error() == QProcess::FailedToStart ? sonda.errorString()
                                                                  : QString::fromLocal8Bit(sonda.readAllStandardError()))
                            .toStdString();

    const QByteArray base = qgetenv("VALDORIA_TEST_WORK");
    if (!base.isEmpty())
        QDir().mkpath(QString::fromLocal8Bit(base));
    // The folder lives under VALDORIA_TEST_WORK when set, otherwise under the system temp path. It
    // is removed when pasta goes out of scope, after the child has finished.
    QTemporaryDir pasta(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/disco-XXXXXX")
                                       : QString::fromLocal8Bit(base) + QStringLiteral("/disco-XXXXXX"));
    ASSERT_TRUE(pasta.isValid());

    // The child is filtered to exactly "Suite.Name" of the running test.
    const ::testing::TestInfo* teste = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString nomeTeste = QString::fromUtf8(teste->test_suite_name()) + QLatin1Char('.')
        + QString::fromUtf8(teste->name());
    QProcess filho;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QString::fromLatin1(VariavelPasta), pasta.path());
    // The child runs this one test whole and reports nowhere but its output.
    for (const char* variavel : {"GTEST_OUTPUT", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"})
        ambiente.remove(QString::fromLatin1(variavel));
    filho.setProcessEnvironment(ambiente);
    filho.setProcessChannelMode(QProcess::MergedChannels);
    filho.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("--"),
                                            QCoreApplication::applicationFilePath(),
                                            QStringLiteral("--gtest_filter=") + nomeTeste});
    // Waits up to five minutes.
    ASSERT_TRUE(filho.waitForFinished(300000)) << "o processo filho não terminou";
    const QString saida = QString::fromLocal8Bit(filho.readAll());
    // The agreed exit code means the mount failed, which is a skip rather than a failure.
    if (filho.exitStatus() == QProcess::NormalExit && filho.exitCode() == SemMontagem)
        GTEST_SKIP() << saida.trimmed().toStdString();
    EXPECT_EQ(filho.exitStatus(), QProcess::NormalExit) << saida.toStdString();
    EXPECT_EQ(filho.exitCode(), 0) << saida.toStdString();
    // A filter that matched nothing would pass without testing anything.
    EXPECT_TRUE(saida.contains(QStringLiteral("[  PASSED  ] 1 test."))) << saida.toStdString();
}

qint64 espacoLivre(const QString& pasta)
{
    struct statvfs s{};
    if (::statvfs(QFile::encodeName(pasta).constData(), &s) != 0)
        return -1;
    // Counts only blocks available to unprivileged users, times the fragment size. Returns -1 when
    // statvfs fails.
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

void encherDisco(const QString& pasta, qint64 folga)
{
    QFile enchimento(QDir(pasta).filePath(QStringLiteral("enchimento")));
    ASSERT_TRUE(enchimento.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
    const QByteArray bloco(1024, 'x');
    // Writes unbuffered 1 KiB blocks and rechecks free space after each, stopping at the target or
    // when a write fails because the disk is full.
    while (espacoLivre(pasta) > folga)
        if (enchimento.write(bloco) <= 0)
            break;
    ASSERT_LE(espacoLivre(pasta), folga);
}

QStringList conteudoPasta(const QString& pasta)
{
    return QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                 QDir::Name);
}

// An unreadable or missing file gives an empty array.
QByteArray lerArquivo(const QString& arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace valdoria::testing
