/*
 * Drives the pump controller over a Qt serial port. Two repeating timers send the state poll and
 * the next-fuelling request, each skipped while the external signal reads "2". enviar lets only
 * one command wait for a reply, and a single-shot response timer ends that wait. Incoming bytes
 * are assembled into frames by MontadorQuadro, and tratar dispatches each frame by the command
 * last sent: states become estadoBico signals, fuellings go to Abastecimentos::capturar and are
 * then acknowledged, and price replies become precoLido or precoTrocado.
 */
#include "fuel/concentrador.h"

#include <QDateTime>
#include <QFile>
#include <QSerialPort>

namespace valdoria::fuel {

Concentrador::Concentrador(Abastecimentos& abastecimentos, ConfiguracaoConcentrador cfg, QObject* parent)
    : QObject(parent), abastecimentos_(abastecimentos), cfg_(std::move(cfg))
{
    timerEstados_.setInterval(cfg_.intervaloEstados);
    timerAbastecimentos_.setInterval(cfg_.intervaloAbastecimentos);
    // Single-shot, so a reply that never comes triggers expirou once per command.
    timerResposta_.setSingleShot(true);
    connect(&timerEstados_, &QTimer::timeout, this, [this] {
        if (!sinalDeErro(true))
            enviar(comandoEstados(), cfg_.tempoResposta);
    });
    connect(&timerAbastecimentos_, &QTimer::timeout, this, [this] {
        if (!sinalDeErro(false))
            enviar(comandoProximoAbastecimento(), cfg_.tempoResposta);
    });
    connect(&timerResposta_, &QTimer::timeout, this, &Concentrador::expirou);
}

Concentrador::~Concentrador() = default;

QString Concentrador::statusConectado() const
{
    return QStringLiteral("Concentrador ") + cfg_.nome + QStringLiteral(" conectado na COM") + cfg_.porta;
}

bool Concentrador::abrir()
{
    porta_ = std::make_unique<QSerialPort>(cfg_.dispositivo);
    porta_->setBaudRate(QSerialPort::Baud9600);
    porta_->setDataBits(QSerialPort::Data8);
    porta_->setParity(QSerialPort::NoParity);
    porta_->setStopBits(QSerialPort::OneStop);
    porta_->setFlowControl(QSerialPort::NoFlowControl);
    // An empty device name fails without trying to open. On failure the port object is dropped, so
    // enviar later refuses to send.
    if (cfg_.dispositivo.isEmpty() || !porta_->open(QIODevice::ReadWrite)) {
        anotar(QStringLiteral("Porta ") + cfg_.dispositivo + QStringLiteral(" não abriu: ") + porta_->errorString());
        porta_.reset();
        conectado_ = false;
        return false;
    }
    // Modem lines are best effort: a virtual port has none.
    porta_->setDataTerminalReady(true);
    porta_->setRequestToSend(false);
    connect(porta_.get(), &QSerialPort::readyRead, this, &Concentrador::receber);
    // Only a lost resource is treated as a communication failure; other port errors are ignored
    // here and the port stays open.
    connect(porta_.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError) {
            anotar(QStringLiteral("Porta perdida: ") + porta_->errorString());
            erro(QStringLiteral("Sem comunicação com o concentrador ou estado de ERRO."));
        }
    });
    conectado_ = true;
    emit status(statusConectado(), true);
    return true;
}

void Concentrador::iniciar()
{
    // Polling starts only after abrir has succeeded.
    if (!conectado_)
        return;
    timerEstados_.start();
    timerAbastecimentos_.start();
}

void Concentrador::parar()
{
    timerEstados_.stop();
    timerAbastecimentos_.stop();
}

void Concentrador::pausarAbastecimentos(bool pausar)
{
    // Resuming requires a connection, so unpausing after a failed abrir does not start polling.
    if (pausar)
        timerAbastecimentos_.stop();
    else if (conectado_)
        timerAbastecimentos_.start();
}

bool Concentrador::sinalDeErro(bool estados)
{
    if (!cfg_.sinalExterno)
        return false;
    // An empty text counts as "1"; only "2" after trimming suppresses the poll and flags every
    // nozzle as failed. Without a configured signal function, polling always proceeds.
    QString s = cfg_.sinalExterno().trimmed();
    if (s.isEmpty())
        s = QStringLiteral("1");
    if (s != QLatin1String("2"))
        return false;
    ultimaResposta_ = "ERRO";
    erro(estados ? QStringLiteral("Concentrador desconectado ou desligado.")
                 : QStringLiteral("Concentrador retornando estado de ERRO."));
    return true;
}

bool Concentrador::enviar(const QByteArray& comando, int tempo)
{
    // A poll due while a reply is still awaited is not sent and returns false.
    if (!porta_ || aguardando_)
        return false;
    // A short write leaves nothing awaited, so the next tick tries again.
    if (porta_->write(comando) != comando.size())
        return false;
    ultimoComando_ = comando;
    aguardando_ = true;
    // The frame assembler is reset so stray bytes from an earlier reply cannot join the answer to
    // this command.
    montador_ = MontadorQuadro{};
    timerResposta_.start(tempo);
    return true;
}

bool Concentrador::lerPreco(const QString& bico)
{
    const auto c = comandoLerPreco(bico);
    // A nozzle that yields no command gives false without sending anything.
    return c && enviar(*c, cfg_.tempoResposta);
}

bool Concentrador::trocarPreco(const QString& bico, Decimal preco)
{
    const auto c = comandoTrocarPreco(bico, preco);
    if (!c || !enviar(*c, cfg_.tempoResposta))
        return false;
    // Recorded only once the command has been written; tratar matches the reply's nozzle against
    // it.
    bicoTroca_ = bico;
    return true;
}

void Concentrador::receber()
{
    const QByteArray dados = porta_->readAll();
    // One read may carry several frames or only part of one. Each completed frame is handled as
    // soon as its last byte arrives, and partial bytes wait in montador_.
    for (char c : dados)
        if (auto quadro = montador_.receber(c))
            tratar(*quadro);
}

void Concentrador::tratar(const QByteArray& resposta)
{
    // A frame arriving with nothing outstanding, such as one after a timeout, is logged and
    // ignored.
    if (!aguardando_) {
        anotar(QStringLiteral("Resposta sem comando: ") + QString::fromLatin1(resposta));
        return;
    }
    const QByteArray comando = ultimoComando_;
    // The wait is cleared before dispatch so the fuelling branch can send its acknowledgement
    // through enviar, which refuses while a reply is awaited.
    aguardando_ = false;
    timerResposta_.stop();
    ultimaResposta_ = resposta;
    registrar(resposta);
    emit status(statusConectado(), true);

    if (comando == comandoEstados()) {
        const auto estados = estadosDaResposta(resposta);
        if (!estados) {
            emit falha(QStringLiteral("Resposta inválida ao comando de estados: ") + QString::fromLatin1(resposta));
            return;
        }
        // Positions are 1-based: the first state in the reply maps to nozzle position 1. States
        // with no text leave that nozzle's cell unchanged.
        for (int i = 0; i < estados->size(); ++i)
            if (const QString t = textoEstado(estados->at(i)); !t.isEmpty())
                emit estadoBico(i + 1, t);
    } else if (comando == comandoProximoAbastecimento()) {
        tratarAbastecimento(resposta);
    } else if (comando.startsWith("(&T")) {
        // The nozzle sits in bytes 3 and 4 of the price command, right after its "(&T" prefix, and
        // the reply must name the same nozzle.
        if (const auto p = fuel::lerPreco(resposta); p && p->bico == QString::fromLatin1(comando.mid(3, 2)))
            emit precoLido(p->bico, p->preco);
        else
            emit falha(QStringLiteral("Resposta inválida à leitura de preço: ") + QString::fromLatin1(resposta));
    } else if (comando.startsWith("(&U")) {
        const auto bico = lerTrocaPreco(resposta);
        if (bico && *bico == bicoTroca_)
            emit precoTrocado(*bico);
        else
            emit falha(QStringLiteral("Resposta inválida à troca de preço: ") + QString::fromLatin1(resposta));
        // Cleared on every reply, matched or not, so a later reply cannot confirm an earlier
        // change.
        bicoTroca_.clear();
    }
}

void Concentrador::tratarAbastecimento(const QByteArray& resposta)
{
    if (semAbastecimento(resposta))
        return;
    // The date comes from the hoje hook when it is set, otherwise from the system clock.
    const auto lido = lerAbastecimento(resposta, cfg_.casasVolume, cfg_.hoje ? cfg_.hoje() : QDate::currentDate());
    if (!lido) {
        const QString texto = QStringLiteral("Abastecimento inválido (") + lido.erro + QStringLiteral("): ")
            + QString::fromLatin1(resposta);
        anotar(texto);
        emit falha(texto);
        return;
    }
    const ResultadoCaptura r = abastecimentos_.capturar(*lido);
    // Gravado and Duplicado lead to the acknowledgement; BicoDesconhecido and Falha are only
    // logged and reported.
    switch (r.situacao) {
    case Captura::Gravado:
        emit abastecimentoGravado(r.codigo);
        [[fallthrough]];
    case Captura::Duplicado:
        // Only what is stored is acknowledged: a fuelling lost here is handed over again.
        enviar(comandoAvancar(), cfg_.tempoAvanco);
        break;
    case Captura::BicoDesconhecido:
    case Captura::Falha: {
        const QString texto = QStringLiteral("Abastecimento não gravado (") + r.erro + QStringLiteral("): ")
            + QString::fromLatin1(resposta);
        anotar(texto);
        emit falha(texto);
        break;
    }
    }
}

void Concentrador::expirou()
{
    // No answer to the acknowledgement is required within tempoAvanco, so its timeout only ends
    // the wait. Any other timeout marks the link as failed.
    const bool avanco = ultimoComando_ == comandoAvancar();
    aguardando_ = false;
    montador_ = MontadorQuadro{};
    if (avanco)
        return;
    ultimaResposta_ = "ERRO";
    erro(QStringLiteral("Sem comunicação com o concentrador ou estado de ERRO."));
}

void Concentrador::erro(const QString& texto)
{
    emit status(texto, false);
    emit todosEmFalha();
}

// Writes only while logging is switched on through habilitarLog.
void Concentrador::registrar(const QByteArray& resposta)
{
    if (!logHabilitado_)
        return;
    anotar(QStringLiteral("Data: ") + QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
           + QStringLiteral("-Retorno Concentrador: sPosto_Resposta: ") + QString::fromLatin1(resposta)
           + QStringLiteral(" - sPosto_Comando: ") + QString::fromLatin1(ultimoComando_)
           + QStringLiteral(" - sNumero_abastecimento: ") + QString::fromLatin1(resposta.mid(33, 4)));
}

void Concentrador::anotar(const QString& linha)
{
    // With no log path nothing is written, and a file that cannot be opened is skipped silently.
    // Each line is followed by a rule of 70 dashes.
    if (cfg_.arquivoLog.isEmpty())
        return;
    QFile f(cfg_.arquivoLog);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    f.write(linha.toUtf8() + "\r\n" + QByteArray(70, '-') + "\r\n");
}

} // namespace valdoria::fuel
