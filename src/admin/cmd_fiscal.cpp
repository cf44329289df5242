// Fiscal commands: signing exported text files with the EAD line.
#include "commands.h"

#include "fiscal/ead.h"

namespace valdoria::admin {
namespace {

int eadSign(const QStringList& args)
{
    if (args.size() != 2)
        return 2;
    if (const QString e = fiscal::assinarArquivoEAD(args.at(0), args.at(1)); !e.isEmpty())
        return fail(QStringLiteral("Erro ao assinar o arquivo!\nMensagem: ") + e);
    out() << "Arquivo assinado: " << args.at(0) << "\n";
    return 0;
}

const AdminCommandRegistrar r1{{QStringLiteral("ead-sign"),
    QStringLiteral("<arquivo> <chave.pem>   acrescenta a linha de assinatura EAD a um arquivo texto"),
    eadSign}};

} // namespace
} // namespace valdoria::admin
