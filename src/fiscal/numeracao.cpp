/*
 * Keeps the NFC-e series and the next fiscal and non-fiscal numbers in section Geral of an ini
 * file, building a fresh IniFile for each call. Both ways of moving a number forward go through
 * gravarNumero. It reads the current value, asks a rule for the next one, and saves only when the
 * value changed.
 */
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

bool NumeracaoFiscal::gravarNumero(const QString& chave, qint64 (*proximo)(bool ok, qint64 atual, qint64 usado),
                                   qint64 usado, QString* erro) const
{
    IniFile ini(arquivo_);
    // A file that is there but cannot be read must not be replaced by one that starts over.
    if (!ini.reload() && QFileInfo::exists(arquivo_)) {
        if (erro)
            *erro = QStringLiteral("Não foi possível ler ") + arquivo_;
        return false;
    }
    // When the file does not exist yet, the key reads as the default 1.
    bool ok = false;
    const qint64 atual = ini.readString(Geral, chave, QStringLiteral("1")).trimmed().toLongLong(&ok);
    const qint64 novo = proximo(ok, atual, usado);
    // A readable value that the rule leaves unchanged is not rewritten, so repeating
    // avancarNumeroFiscalApos saves nothing.
    if (ok && novo == atual)
        return true;
    ini.writeString(Geral, chave, QString::number(novo));
    if (ini.save(erro))
        return true;
    // The save's own reason, left in erro, is kept at the end of the longer message.
    if (erro)
        *erro = QStringLiteral("Não foi possível gravar o número seguinte (") + chave + QStringLiteral(") em ") + arquivo_
            + QStringLiteral(": ") + *erro;
    return false;
}

bool NumeracaoFiscal::incrementar(const QString& chave, QString* erro) const
{
    // Example: 41 becomes 42, and a missing key reads as 1 and becomes 2. Text that is not an
    // integer becomes 1.
    return gravarNumero(chave, [](bool ok, qint64 atual, qint64) { return ok ? atual + 1 : qint64(1); }, 0, erro);
}

bool NumeracaoFiscal::avancarNumeroFiscalApos(qint64 usado, QString* erro) const
{
    // Example: with 10 next and 7 used, 10 stays; with 5 next and 7 used, 8 is written. An
    // unreadable value becomes usado + 1.
    return gravarNumero(QStringLiteral("NumeroFiscal"),
                        [](bool ok, qint64 atual, qint64 u) { return ok && atual > u ? atual : u + 1; }, usado, erro);
}

std::optional<int> NumeracaoFiscal::serie(QString* erro) const
{
    const QString texto = lerSerie().trimmed();
    bool ok = false;
    const int s = texto.toInt(&ok);
    // Example: " 7 " is trimmed and gives 7, while "1000" or "A" sets erro and gives nothing.
    if (ok && s >= 0 && s <= 999)
        return s;
    if (erro)
        *erro = QStringLiteral("A série da NFC-e (\"Serie\" em ") + arquivo_ + QStringLiteral(") não é um número de 0 a 999: \"")
            + texto + QStringLiteral("\".");
    return std::nullopt;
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
