/*
 * Builds the shared fixtures of the NFC-e tests: it runs an external program with a two-minute
 * limit and captures its output, creates a demo CA and two PKCS#12 files once per process through
 * a shell script and openssl, and fills a sale, an item and the web-service settings with fixed
 * demo values. The certificates are cached in function-local statics, so the first caller pays for
 * creating them, and configuracaoLocal relies on that cache for the CA path. If creation fails,
 * every later call gets the same empty record.
 */
#include "apoio.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>

namespace valdoria::fiscal::nfce::teste {

Execucao executar(const QString& programa, const QStringList& argumentos)
{
    QProcess p;
    p.start(programa, argumentos);
    // A program still running after 120 s yields the default Execucao: codigo -1 and empty texts,
    // with nothing read from the process.
    if (!p.waitForFinished(120000))
        return {};
    // A crash also reports -1, so by the code alone a caller cannot tell it from a timeout.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

const Certificados& certificados()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static Certificados c;
    // The folder pointer is set before the script runs, so after the first call every later call
    // returns the cached record, filled or empty, without trying again.
    if (dir)
        return c;
    dir = std::make_unique<QTemporaryDir>();
    const QString pasta = dir->path();
    // The password carries the process id, e.g. senha-de-teste-4321, and reaches both scripts only
    // through the environment, never the command line.
    const QString senha = QStringLiteral("senha-de-teste-%1").arg(QCoreApplication::applicationPid());
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VALDORIA_CERT_SENHA"), senha);
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("bash"), {QStringLiteral(VALDORIA_FONTE "/scripts/demo-cert.sh"),
                                          pasta, QStringLiteral("12.345.678/0001-95")});
    // On a timeout or a nonzero exit, c stays default-constructed, and its empty pasta is the
    // failure signal the header documents.
    if (!script.waitForFinished(120000) || script.exitCode() != 0)
        return c;
    // The same key and certificate again, protected the old way (RC2-40 / 3DES).
    QProcess legado;
    legado.setProcessEnvironment(env);
    legado.setWorkingDirectory(pasta);
    // set -e stops at the first failing openssl step, so the PEM holding the unprotected key is
    // deleted only when both exports succeed.
    legado.start(QStringLiteral("bash"), {QStringLiteral("-c"),
        QStringLiteral("set -e; openssl pkcs12 -in a1-demo.pfx -passin env:VALDORIA_CERT_SENHA -nodes -out tudo.pem; "
                       "openssl pkcs12 -export -legacy -in tudo.pem -passout env:VALDORIA_CERT_SENHA -out a1-legado.pfx; "
                       "rm -f tudo.pem")});
    if (!legado.waitForFinished(120000) || legado.exitCode() != 0)
        return c;
    // c is filled only after both scripts finish with status 0, so a nonempty pasta means the
    // whole chain ran.
    c = {pasta, pasta + QStringLiteral("/ca-demo.pem"), pasta + QStringLiteral("/a1-demo.pfx"),
         pasta + QStringLiteral("/a1-legado.pfx"), senha};
    return c;
}

Venda vendaBase()
{
    Venda v;
    v.numero = QStringLiteral("1234");
    v.serie = 1;
    // A fixed UTC instant replaces the current time, so every test sees the same emission date.
    v.emissao = QDateTime(QDate(2025, 3, 14), QTime(13, 20, 30), Qt::UTC);
    v.codigoNumerico = QStringLiteral("53450231");
    data::TEmpresa& e = v.empresa;
    e.CNPJ = QStringLiteral("12345678000195");
    e.IE = QStringLiteral("0960123456");
    e.NOME = QStringLiteral("MERCADO DEMONSTRACAO LTDA");
    e.ENDERECO = QStringLiteral("RUA DOS ANDRADAS");
    e.NUMERO = QStringLiteral("1001");
    e.BAIRRO = QStringLiteral("CENTRO HISTORICO");
    e.CIDADE = QStringLiteral("PORTO ALEGRE");
    e.UF = QStringLiteral("RS");
    e.CEP = QStringLiteral("90020-007");
    e.COD_MUNICIPIO_IBGE = QStringLiteral("4314902");
    e.TELEFONE = QStringLiteral("(51) 3333-4444");
    e.CRT = QStringLiteral("3 - REGIME NORMAL");
    v.config.ambiente = Ambiente::Homologacao;
    // This CSC pair matches the one Autoridade writes to csc.txt for the local authority.
    v.config.csc = QString::fromLatin1(CscTeste);
    v.config.idCsc = QString::fromLatin1(CscIdTeste);
    v.config.versaoPrograma = QStringLiteral("14032025");
    return v;
}

ItemVenda item(const QString& codigo, const QString& cst, const char* quantidade, const char* total,
               const char* aliquota)
{
    ItemVenda i;
    i.codigo = codigo;
    i.codigoBarras = QStringLiteral("7891000315507");
    i.nome = QStringLiteral("PRODUTO ") + codigo;
    i.ncm = QStringLiteral("22021000");
    i.cst = cst;
    i.unidade = QStringLiteral("UN");
    // The optional returned by Decimal::parse is dereferenced without a check, so each literal
    // must be a valid decimal such as "2" or "10.00".
    i.quantidade = *Decimal::parse(QLatin1String(quantidade));
    i.valorTotal = *Decimal::parse(QLatin1String(total));
    i.aliquota = *Decimal::parse(QLatin1String(aliquota));
    i.pisCst = QStringLiteral("01");
    i.cofinsCst = QStringLiteral("01");
    return i;
}

ConfiguracaoWebService configuracaoLocal(int porta, int timeoutMs)
{
    ConfiguracaoWebService c;
    c.uf = QStringLiteral("RS");
    c.ambiente = Ambiente::Homologacao;
    c.timeoutMs = timeoutMs;
    c.caBundle = certificados().caPem;
    for (int i = 0; i < 6; ++i)
        c.urls[i] = QStringLiteral("https://127.0.0.1:%1/ws/%2").arg(porta).arg(nomeServico(Servico(i)));
    // With no wait and no interval, the client queries the batch result at once instead of pausing
    // between tries.
    c.aguardarRetornoMs = 0;
    c.intervaloRetornoMs = 0;
    return c;
}

} // namespace valdoria::fiscal::nfce::teste
