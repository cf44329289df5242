#pragma once

#include "platform/decimal.h"
#include "platform/resultado.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

// The pump controller's serial protocol: commands, frames and the two replies that carry data.
namespace valdoria::fuel {

// Two upper-case hexadecimal digits: the sum, modulo 256, of every character after the leading "(".
QByteArray checksum(const QByteArray& comando);

QByteArray comandoEstados();                 // "(&S)"
QByteArray comandoProximoAbastecimento();    // "(&A)"
QByteArray comandoAvancar();                 // "(&I)"
// "(&T" + nozzle + "U" + checksum + ")"; nullopt when the nozzle is not two digits.
std::optional<QByteArray> comandoLerPreco(const QString& bico);
// "(&U" + nozzle + "00" + price in thousandths as 4 digits + checksum + ")"; nullopt when the
// nozzle is not two digits or the price does not fit 0,001 to 9,999 with at most 3 decimals.
std::optional<QByteArray> comandoTrocarPreco(const QString& bico, Decimal preco);

// Gathers received characters into frames: "(" always starts a new frame, ")" ends it.
// Characters outside a frame are dropped, and so is a frame that grows past any reply's size.
class MontadorQuadro {
public:
    static constexpr int TamanhoMaximo = 64;
    // The complete frame, "(" and ")" included, when this character ends one.
    std::optional<QByteArray> receber(char c);
    bool montando() const { return aberto_; }

private:
    QByteArray quadro_;
    bool aberto_ = false;
};

// "L" "LIVRE", "P" "PRONTA", ...; empty for any other character.
QString textoEstado(char letra);
// The state string of a reply "(S...)": characters 3 to 34 (or fewer when the reply is shorter).
std::optional<QByteArray> estadosDaResposta(const QByteArray& resposta);

// A finished fuelling as the controller hands it over.
struct AbastecimentoLido {
    Decimal total;       // amount, 3 decimals
    Decimal volume;      // litres
    Decimal unitario;    // price per litre
    QString bico;        // two digits
    QDate data;
    QTime hora;
    QString numero;      // the controller's fuelling number, 4 digits
    Decimal encerrante;  // final totalizer
};

bool semAbastecimento(const QByteArray& resposta); // "(0)"

// Reads a 52-character fuelling reply. `casasVolume` is the number of decimals of the volume field
// (2 or 3); `hoje` gives the year: a day and month later than today belong to the previous year
// (a fuelling of 31 December read on 1 January).
Resultado<AbastecimentoLido> lerAbastecimento(const QByteArray& resposta, int casasVolume, QDate hoje);

// Price reply "(TU" + nozzle + 8-digit price in thousandths.
struct PrecoBico {
    QString bico;
    Decimal preco;
};
std::optional<PrecoBico> lerPreco(const QByteArray& resposta);
// Change reply "(U" + nozzle: the nozzle named.
std::optional<QString> lerTrocaPreco(const QByteArray& resposta);

} // namespace valdoria::fuel
