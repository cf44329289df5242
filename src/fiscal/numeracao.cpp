#include "numeracao.h"

#include "fiscal/texto.h"
#include "platform/inifile.h"

#include <QFileInfo>

namespace valdoria::fiscal {

namespace {
const QString Geral = QStringLiteral("Geral");
}

NumeracaoFiscal::NumeracaoFiscal(QString arquivoIni) : arquivo_(std::move(arquivoIni)) {}

QString NumeracaoFiscal::lerSerie() const
{
    return IniFile(arquivo_).readString(Geral, QStringLiteral("Serie"), QStringLiteral("1"));
}

QString NumeracaoFiscal::lerNumero(const QString& chave) const
{
    return zerosEsquerda(IniFile(arquivo_).readString(Geral, chave, QStringLiteral("1")), 9);
}

QString NumeracaoFiscal::lerNumeroFiscal() const { return lerNumero(QStringLiteral("NumeroFiscal")); }

QString NumeracaoFiscal::lerNumeroNaoFiscal() const
{
    return lerNumero(QStringLiteral("NumeroNaoFiscal"));
}

bool NumeracaoFiscal::incrementar(const QString& chave, QString* erro) const
{
    IniFile ini(arquivo_);
    // A file that is there but cannot be read must not be replaced by one that starts over.
    if (!ini.reload() && QFileInfo::exists(arquivo_)) {
        if (erro)
            *erro = QStringLiteral("Não foi possível ler ") + arquivo_;
        return false;
    }
    bool ok = false;
    const qint64 atual = ini.readString(Geral, chave, QStringLiteral("1")).trimmed().toLongLong(&ok);
    ini.writeString(Geral, chave, QString::number(ok ? atual + 1 : 1));
    return ini.save(erro);
}

bool NumeracaoFiscal::incrementarNumeroFiscal(QString* erro) const
{
    return incrementar(QStringLiteral("NumeroFiscal"), erro);
}

bool NumeracaoFiscal::incrementarNumeroNaoFiscal(QString* erro) const
{
    return incrementar(QStringLiteral("NumeroNaoFiscal"), erro);
}

} // namespace valdoria::fiscal
