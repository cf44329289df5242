/*
 * Reads the weight from a serial scale. ConfiguracaoBalanca::ler loads the port settings from the
 * Balanca section of an ini file, Balanca::ativar opens and configures the port, and lerPeso sends
 * ENQ and waits for a reply framed by STX and ETX. interpretarRespostaBalanca turns the reply into
 * kilograms, or into one of the LeituraBalanca codes carried in the same Decimal for a time-out or
 * an unstable, negative or overweight reading. porta_ holds a port only while it is open and fully
 * configured.
 */
#include "balanca.h"

#include "inifile.h"

#include <QDeadlineTimer>
#include <QSerialPort>

namespace valdoria {

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ENQ = 0x05;

// Ini codes: 1 is software, 2 is hardware, anything else is none.
QSerialPort::FlowControl fluxo(int codigo)
{
    switch (codigo) {
    case 1: return QSerialPort::SoftwareControl;
    case 2: return QSerialPort::HardwareControl;
    default: return QSerialPort::NoFlowControl;
    }
}

// Parity=2 gives even parity; unknown codes, including the default 0, give none.
QSerialPort::Parity paridade(int codigo)
{
    switch (codigo) {
    case 1: return QSerialPort::OddParity;
    case 2: return QSerialPort::EvenParity;
    case 3: return QSerialPort::MarkParity;
    case 4: return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
    }
}

// Code 1 means one and a half stop bits, not one.
QSerialPort::StopBits bitsParada(int codigo)
{
    switch (codigo) {
    case 1: return QSerialPort::OneAndHalfStop;
    case 2: return QSerialPort::TwoStop;
    default: return QSerialPort::OneStop;
    }
}

// The ini holds the real count; 0 or anything outside 5 to 7 gives 8.
QSerialPort::DataBits bitsDados(int bits)
{
    switch (bits) {
    case 5: return QSerialPort::Data5;
    case 6: return QSerialPort::Data6;
    case 7: return QSerialPort::Data7;
    default: return QSerialPort::Data8;
    }
}

// The frame between the last STX and the ETX after it; empty while incomplete.
QByteArray quadro(const QByteArray& recebido)
{
    // No ETX yet means the reply is incomplete.
    const qsizetype fim = recebido.lastIndexOf(ETX);
    if (fim < 0)
        return {};
    // Without an STX, inicio is -1 and the frame starts at byte 0. For example, STX, " 1.250", ETX
    // gives " 1.250".
    const qsizetype inicio = recebido.lastIndexOf(STX, fim);
    return recebido.mid(inicio + 1, fim - inicio - 1);
}

} // namespace

ConfiguracaoBalanca ConfiguracaoBalanca::ler(const IniFile& ini)
{
    const QString s = QStringLiteral("Balanca");
    ConfiguracaoBalanca c;
    // The product-code length defaults to 4 and the other numbers to 0. The mappers turn 0 into 8
    // data bits, no parity, one stop bit and no flow control, and ativar turns a baud rate of 0
    // into 9600.
    c.TamanhoCodigoProduto = ini.readInteger(s, QStringLiteral("TamanhoCodigoProduto"), 4);
    c.Modelo = ini.readInteger(s, QStringLiteral("Modelo"), 0);
    c.TimeOut = ini.readInteger(s, QStringLiteral("TimeOut"), 0);
    c.HandShaking = ini.readInteger(s, QStringLiteral("HandShaking"), 0);
    c.Parity = ini.readInteger(s, QStringLiteral("Parity"), 0);
    c.StopBits = ini.readInteger(s, QStringLiteral("StopBits"), 0);
    c.DataBits = ini.readInteger(s, QStringLiteral("DataBits"), 0);
    c.BaudRate = ini.readInteger(s, QStringLiteral("BaudRate"), 0);
    c.Porta = ini.readString(s, QStringLiteral("Porta"));
    return c;
}

Decimal interpretarRespostaBalanca(const QByteArray& resposta)
{
    QByteArray corpo = quadro(resposta);
    // A reply without a complete frame is parsed whole.
    if (corpo.isEmpty())
        corpo = resposta;
    corpo = corpo.trimmed().toUpper();
    if (corpo.isEmpty())
        return Decimal::fromInt(LeituraBalanca::TempoEsgotado);
    if (corpo.contains('I'))
        return Decimal::fromInt(LeituraBalanca::Instavel);
    if (corpo.contains('N') || corpo.startsWith('-'))
        return Decimal::fromInt(LeituraBalanca::Negativo);
    if (corpo.contains('S'))
        return Decimal::fromInt(LeituraBalanca::Sobrepeso);
    // With a decimal mark the value is kilograms: "1,2345" becomes 1.2345 and rounds half-even to
    // 1.234.
    if (corpo.contains('.') || corpo.contains(',')) {
        const auto kg = Decimal::parse(QString::fromLatin1(corpo).replace(QLatin1Char(','), QLatin1Char('.')));
        return kg ? kg->roundHalfEven(3) : Decimal::fromInt(LeituraBalanca::Instavel);
    }
    bool ok = false;
    const qint64 gramas = corpo.toLongLong(&ok);
    if (!ok)
        return Decimal::fromInt(LeituraBalanca::Instavel);
    // Otherwise the value is whole grams: "1250" becomes 1.250 kg.
    return Decimal::fromRaw(gramas * (Decimal::One / 1000));
}

Balanca::Balanca() = default;
Balanca::~Balanca() = default;

QString Balanca::ativar(const ConfiguracaoBalanca& c)
{
    // The old port is closed first, so a failed activation leaves no port open.
    desativar();
    if (c.Porta.trimmed().isEmpty())
        return QStringLiteral("Porta serial da balança não informada.");
    auto porta = std::make_unique<QSerialPort>();
    porta->setPortName(c.Porta.trimmed());
    if (!porta->open(QIODevice::ReadWrite))
        return porta->errorString();
    // A baud rate of 0 or less falls back to 9600; the chain stops at the first setting the port
    // refuses.
    const bool ok = porta->setBaudRate(c.BaudRate > 0 ? c.BaudRate : 9600) && porta->setDataBits(bitsDados(c.DataBits))
                    && porta->setParity(paridade(c.Parity)) && porta->setStopBits(bitsParada(c.StopBits))
                    && porta->setFlowControl(fluxo(c.HandShaking));
    if (!ok)
        return porta->errorString();
    // The port is kept only when every setting took; otherwise it is destroyed on return, which
    // closes it.
    porta_ = std::move(porta);
    return {};
}

void Balanca::desativar()
{
    if (porta_)
        porta_->close();
    porta_.reset();
}

bool Balanca::ativa() const
{
    return porta_ && porta_->isOpen();
}

LeituraBalanca Balanca::lerPeso(int tempoLimiteMs)
{
    LeituraBalanca leitura;
    leitura.peso = Decimal::fromInt(LeituraBalanca::TempoEsgotado);
    if (!ativa())
        return leitura;
    // Bytes left from an earlier reply are dropped, so they cannot be read as this one.
    porta_->clear(QSerialPort::Input);
    porta_->write(QByteArray(1, ENQ));
    // One deadline covers both the write and the wait for the reply.
    QDeadlineTimer prazo(tempoLimiteMs);
    while (!prazo.hasExpired() && porta_->bytesToWrite() > 0)
        porta_->waitForBytesWritten(int(prazo.remainingTime()));
    QByteArray recebido;
    while (quadro(recebido).isEmpty() && !prazo.hasExpired()) {
        // Each wait lasts at least 1 ms, and reading stops as soon as a complete frame is in.
        if (porta_->waitForReadyRead(int(qMax<qint64>(1, prazo.remainingTime()))))
            recebido += porta_->readAll();
    }
    // Bytes that arrived after the last wait are picked up too.
    recebido += porta_->readAll();
    leitura.resposta = recebido;
    // Without a frame or an ETX the reading stays at TempoEsgotado, and the raw bytes are still
    // returned in resposta.
    if (!quadro(recebido).isEmpty() || recebido.contains(ETX))
        leitura.peso = interpretarRespostaBalanca(recebido);
    return leitura;
}

} // namespace valdoria
