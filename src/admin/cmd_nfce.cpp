// NFC-e commands: build, sign and validate a document from a sale described in JSON; verify the
// signature of a signed document.
#include "commands.h"

#include "fiscal/nfce/assinador.h"
#include "fiscal/nfce/certificado.h"
#include "fiscal/nfce/emissor.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/venda_json.h"
#include "platform/gravacaoarquivo.h"

#include <QFile>

namespace valdoria::admin {
namespace {

using namespace valdoria::fiscal::nfce;

// Each step fails fast: JSON sale, certificate, schema validator, generation, then writing the
// file. The output file is written only after the document has been generated with the validator.
// Key, digest, QR code and certificate validity are printed only after the write succeeds.
int construir(const QStringList& args)
{
    if (args.size() != 3)
        return 2;
    QFile entrada(args.at(0));
    if (!entrada.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Não foi possível ler ") + args.at(0));
    auto venda = vendaDeJson(entrada.readAll());
    // The parsed sale converts to false on failure and carries its message in erro.
    if (!venda)
        return fail(venda.erro);
    // The password comes from the environment only, never from the command line.
    auto certificado = CertificadoA1::carregar(args.at(1), qEnvironmentVariable("VALDORIA_CERT_SENHA"));
    if (!certificado)
        return fail(certificado.erro);
    // The validator is loaded and its load error is checked before generation, because gerarNFCe
    // receives it.
    const ValidadorEsquema validador;
    if (!validador.erroCarga().isEmpty())
        return fail(validador.erroCarga());
    auto nfce = gerarNFCe(venda->venda, *certificado, validador, venda->consultas);
    if (!nfce)
        return fail(nfce.erro);
    // gravarArquivo reports failure as a non-empty message.
    if (const QString erro = gravarArquivo(args.at(2), nfce->xml); !erro.isEmpty())
        return fail(erro);
    out() << "Chave: " << nfce->documento.chave << "\n"
          << "DigestValue: " << nfce->digestValue << "\n"
          << "QR Code: " << nfce->qrCode << "\n"
          << "Validade do certificado: " << certificado->validade().toString(Qt::ISODate) << "\n";
    return 0;
}

// The signature is checked before the schema. Schema errors come back as a list and are printed
// one per line, with exit code 1.
int verificar(const QStringList& args)
{
    if (args.size() != 1)
        return 2;
    QFile entrada(args.at(0));
    if (!entrada.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Não foi possível ler ") + args.at(0));
    const QByteArray xml = entrada.readAll();
    if (const QString e = verificarAssinatura(xml); !e.isEmpty())
        return fail(e);
    const ValidadorEsquema validador;
    const QStringList erros = validador.validar(xml);
    if (!erros.isEmpty())
        return fail(erros.join(QLatin1Char('\n')));
    out() << "Assinatura válida e schema conferido.\n";
    return 0;
}

// The help text names VALDORIA_CERT_SENHA because construir reads the certificate password only
// from the environment.
const AdminCommandRegistrar r1{{QStringLiteral("nfce-build"),
    QStringLiteral("<venda.json> <certificado.pfx> <saida.xml>  gera, assina e valida uma NFC-e "
                   "(senha do certificado em VALDORIA_CERT_SENHA)"),
    construir}};
const AdminCommandRegistrar r2{{QStringLiteral("nfce-verify"),
    QStringLiteral("<nfce.xml>  confere a assinatura e o schema de uma NFC-e assinada"),
    verificar}};

} // namespace
} // namespace valdoria::admin
