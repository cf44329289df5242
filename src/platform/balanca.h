#pragma once

#include "platform/decimal.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QSerialPort;

namespace valdoria {

class IniFile;

// Serial settings of the checkout scale, section [Balanca] of "ValdoriaPDV.ini". The numeric
// codes follow the old scale component: HandShaking 0 none, 1 XON/XOFF, 2 RTS/CTS; Parity 0 none,
// 1 odd, 2 even, 3 mark, 4 space; StopBits 0 one, 1 one and a half, 2 two. A DataBits or BaudRate
// of 0 means the scale's usual 8 bits at 9600 baud, and a TimeOut of 0 means 2000 ms.
struct ConfiguracaoBalanca {
    int Modelo = 0;   // 0: no scale
    int TimeOut = 0;  // milliseconds
    int HandShaking = 0;
    int Parity = 0;
    int StopBits = 0;
    int DataBits = 0;
    int BaudRate = 0;
    QString Porta;
    int TamanhoCodigoProduto = 4;

    static ConfiguracaoBalanca ler(const IniFile& ini);
    int tempoLimiteMs() const { return TimeOut > 0 ? TimeOut : 2000; }
};

// One reading. `peso` is the weight in kg when the scale reported one; otherwise the state code
// the rest of the program knows: 0 nothing on the plate, -1 unstable, -2 negative,
// -10 overweight, -9 no answer within the time-out.
struct LeituraBalanca {
    static constexpr int SemProduto = 0;
    static constexpr int Instavel = -1;
    static constexpr int Negativo = -2;
    static constexpr int TempoEsgotado = -9;
    static constexpr int Sobrepeso = -10;

    Decimal peso;
    QByteArray resposta;  // raw answer as received
};

// Weight or state code of a Toledo-style answer: STX, five (or six) digits of grams or a weight
// with a decimal point, ETX; the digits replaced by I (unstable), N (negative) or S (overweight).
Decimal interpretarRespostaBalanca(const QByteArray& resposta);

// The scale on its serial port. Asking for a weight sends ENQ and waits for the answer frame.
class Balanca {
public:
    Balanca();
    ~Balanca();
    Balanca(const Balanca&) = delete;
    Balanca& operator=(const Balanca&) = delete;

    // Opens the port with the settings; returns an error text, empty on success.
    QString ativar(const ConfiguracaoBalanca& configuracao);
    void desativar();
    bool ativa() const;

    // Blocks until a full answer arrives or the time-out runs out.
    LeituraBalanca lerPeso(int tempoLimiteMs);

private:
    std::unique_ptr<QSerialPort> porta_;
};

} // namespace valdoria
