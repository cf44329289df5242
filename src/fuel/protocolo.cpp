/*
 * Builds the pump controller's command frames and parses its replies. Commands that carry data are
 * closed by fechar, which appends the checksum and ")". Incoming bytes go through MontadorQuadro
 * one character at a time, and a complete frame can then be read by estadosDaResposta,
 * semAbastecimento, lerAbastecimento, lerPreco or lerTrocaPreco. Each parser checks the frame's
 * shape and digits first, so the numeric conversions after that cannot fail.
 */
#include "fuel/protocolo.h"

#include <algorithm>

namespace valdoria::fuel {

namespace {

// Empty input is rejected, so a zero-length field never counts as a number.
bool digitos(const QByteArray& t)
{
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A nozzle is exactly two ASCII digits, such as "01"; "1" or "A1" is refused.
bool bicoValido(const QString& bico)
{
    return bico.size() == 2 && digitos(bico.toLatin1());
}

// The checksum covers everything passed in except the leading "(", so it is computed before ")" is
// added: "(&T01U" sums '&', 'T', '0', '1' and 'U' to 304, which is 48 modulo 256, giving
// "(&T01U30)".
QByteArray fechar(QByteArray comando)
{
    comando += checksum(comando);
    comando += ')';
    return comando;
}

// Field at 1-based position `inicio` with `tamanho` characters.
QByteArray campo(const QByteArray& r, int inicio, int tamanho) { return r.mid(inicio - 1, tamanho); }

} // namespace

QByteArray checksum(const QByteArray& comando)
{
    unsigned soma = 0;
    // The "(" is skipped only when it is the first byte; "(&S" sums '&' (38) and 'S' (83) to 121,
    // which gives "79".
    for (qsizetype i = comando.startsWith('(') ? 1 : 0; i < comando.size(); ++i)
        soma += static_cast<unsigned char>(comando[i]);
    // rightJustified pads a small sum, so 10 becomes "0A" rather than "A".
    return QByteArray::number(soma % 256, 16).toUpper().rightJustified(2, '0');
}

// The three fixed commands are returned as literals, with no checksum added.
QByteArray comandoEstados() { return QByteArrayLiteral("(&S)"); }
QByteArray comandoProximoAbastecimento() { return QByteArrayLiteral("(&A)"); }
QByteArray comandoAvancar() { return QByteArrayLiteral("(&I)"); }

std::optional<QByteArray> comandoLerPreco(const QString& bico)
{
    if (!bicoValido(bico))
        return std::nullopt;
    return fechar("(&T" + bico.toLatin1() + "U");
}

std::optional<QByteArray> comandoTrocarPreco(const QString& bico, Decimal preco)
{
    // truncate(3) != preco rejects any price with more than three decimals, such as 4,5995.
    if (!bicoValido(bico) || preco.truncate(3) != preco)
        return std::nullopt;
    // Dividing the raw value by one thousandth gives the price in thousandths: 4,599 becomes 4599,
    // and 0,5 becomes 500, sent as "0500".
    const std::int64_t milesimos = preco.raw() / (Decimal::One / 1000);
    // Zero and anything from 10,000 up are refused because the field has four digits.
    if (milesimos < 1 || milesimos > 9999)
        return std::nullopt;
    return fechar("(&U" + bico.toLatin1() + "00" + QByteArray::number(milesimos).rightJustified(4, '0'));
}

std::optional<QByteArray> MontadorQuadro::receber(char c)
{
    // A "(" always restarts and discards any partial frame, so a lost ")" costs only the frame it
    // belonged to.
    if (c == '(') {
        quadro_ = QByteArray(1, c);
        aberto_ = true;
        return std::nullopt;
    }
    // Characters between frames are ignored.
    if (!aberto_)
        return std::nullopt;
    quadro_ += c;
    if (c == ')') {
        aberto_ = false;
        // exchange hands back the frame and leaves the buffer empty for the next one.
        return std::exchange(quadro_, {});
    }
    // Once TamanhoMaximo characters arrive without a ")", the frame is dropped and nothing is kept
    // until the next "(".
    if (quadro_.size() >= TamanhoMaximo) {
        aberto_ = false;
        quadro_.clear();
    }
    return std::nullopt;
}

QString textoEstado(char letra)
{
    switch (letra) {
    case 'L': return QStringLiteral("LIVRE");
    case 'P': return QStringLiteral("PRONTA");
    case 'F': return QStringLiteral("FALHA");
    case 'C': return QStringLiteral("CONCLUIU");
    case 'A': return QStringLiteral("ABASTECENDO");
    case 'B': return QStringLiteral("BLOQUEADA");
    case 'E': return QStringLiteral("AGUARDANDO");
    default: return {};
    }
}

std::optional<QByteArray> estadosDaResposta(const QByteArray& resposta)
{
    // Only a reply that starts with "(S" and ends with ")" is read as states.
    if (!resposta.startsWith("(S") || !resposta.endsWith(')'))
        return std::nullopt;
    // Skips "(S" and the closing ")", with a cap of 32 characters: "(SLLP)" has six characters, so
    // mid(2, 3) gives "LLP".
    return resposta.mid(2, std::min<qsizetype>(32, resposta.size() - 3));
}

bool semAbastecimento(const QByteArray& resposta) { return resposta == "(0)"; }

Resultado<AbastecimentoLido> lerAbastecimento(const QByteArray& r, int casasVolume, QDate hoje)
{
    using R = Resultado<AbastecimentoLido>;
    // Besides having the exact length, all fifty characters between the parentheses must be
    // digits, so each toLongLong below succeeds.
    if (r.size() != 52 || !r.startsWith('(') || !r.endsWith(')'))
        return R::falha(QStringLiteral("tamanho %1").arg(r.size()));
    // casasVolume indexes potencias, which has five entries, hence the range 0 to 4.
    if (casasVolume < 0 || casasVolume > 4)
        return R::falha(QStringLiteral("casas decimais do volume %1").arg(casasVolume));
    const QByteArray miolo = r.mid(1, 50);
    if (!digitos(miolo))
        return R::falha(QStringLiteral("campo não numérico"));

    auto numero = [&](int inicio, int tamanho) { return campo(r, inicio, tamanho).toLongLong(); };
    static constexpr std::int64_t potencias[] = {1, 10, 100, 1000, 10000};
    AbastecimentoLido a;
    // Fields are 1-based: the amount is at 2 to 7 in cents, the volume at 8 to 13 and the unit
    // price at 14 to 17 in thousandths. With casasVolume 3, a volume field "012345" gives 12,345.
    a.volume = Decimal::fromRaw(numero(8, 6) * (Decimal::One / potencias[casasVolume]));
    a.unitario = Decimal::fromRaw(numero(14, 4) * (Decimal::One / 1000));
    a.total = Decimal::fromRaw(numero(2, 6) * (Decimal::One / 100));
    // A zero amount is recomputed from volume and unit price: 12,345 × 4,599 = 56,774655, which
    // rounds to 56,775.
    if (a.total.isZero())
        a.total = (a.volume * a.unitario).roundHalfUp(3);
    // The nozzle is at 24 to 25, the fuelling number at 34 to 37 and the totalizer at 38 to 47 in
    // hundredths.
    a.bico = QString::fromLatin1(campo(r, 24, 2));
    a.numero = QString::fromLatin1(campo(r, 34, 4));
    a.encerrante = Decimal::fromRaw(numero(38, 10) * (Decimal::One / 100));

    // Day is at 26 to 27, hour at 28 to 29, minute at 30 to 31 and month at 32 to 33; the reply
    // carries no year.
    const int dia = int(numero(26, 2)), hora = int(numero(28, 2)), minuto = int(numero(30, 2)),
              mes = int(numero(32, 2));
    a.hora = QTime(hora, minuto);
    if (!a.hora.isValid())
        return R::falha(QStringLiteral("hora %1:%2").arg(hora).arg(minuto));
    // Only a valid date later than today is moved back a year; a date that is invalid in the
    // current year is not tried in the previous one.
    a.data = QDate(hoje.year(), mes, dia);
    if (a.data.isValid() && a.data > hoje)
        a.data = QDate(hoje.year() - 1, mes, dia);
    if (!a.data.isValid()) // also 29/02 of a year that has none
        return R::falha(QStringLiteral("data %1/%2").arg(dia).arg(mes));
    // Nozzle "00" is refused only after every other field has passed.
    if (a.bico == QLatin1String("00"))
        return R::falha(QStringLiteral("bico 00"));
    return R::ok(a);
}

std::optional<PrecoBico> lerPreco(const QByteArray& r)
{
    // Fourteen characters is the minimum: "(TU", two nozzle digits, eight price digits and ")".
    if (!r.startsWith("(TU") || r.size() < 14 || !r.endsWith(')'))
        return std::nullopt;
    const QByteArray bico = r.mid(3, 2), preco = r.mid(5, 8);
    if (!digitos(bico) || !digitos(preco))
        return std::nullopt;
    // The eight digits are thousandths: "00004599" gives 4,599.
    return PrecoBico{QString::fromLatin1(bico), Decimal::fromRaw(preco.toLongLong() * (Decimal::One / 1000))};
}

std::optional<QString> lerTrocaPreco(const QByteArray& r)
{
    // "(U", two nozzle digits and ")" make the five-character minimum; nothing after the nozzle is
    // read.
    if (!r.startsWith("(U") || r.size() < 5 || !r.endsWith(')'))
        return std::nullopt;
    const QByteArray bico = r.mid(2, 2);
    if (!digitos(bico))
        return std::nullopt;
    return QString::fromLatin1(bico);
}

} // namespace valdoria::fuel
