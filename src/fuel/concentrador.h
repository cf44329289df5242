#pragma once

#include "fuel/abastecimentos.h"
#include "fuel/protocolo.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QSerialPort;

namespace valdoria::fuel {

struct ConfiguracaoConcentrador {
    QString dispositivo;          // the serial device to open
    QString nome;                 // controller name for the status line
    QString porta;                // the port number as the operator knows it ("COM" + porta)
    int casasVolume = 3;          // POSTO_QTDE_CASAS_DECIMAIS
    QString arquivoLog;           // full path of "Concentrador.log"
    std::function<QString()> sinalExterno;  // the clipboard text: "2" (or empty) asks for no polling
    std::function<QDate()> hoje;
    int intervaloEstados = 2500;
    int intervaloAbastecimentos = 3500;
    int tempoResposta = 1000;
    int tempoAvanco = 300;        // wait for the answer to "(&I)"; its absence is no error
};

// The link to the pump controller: polls nozzle states and fuellings, stores each fuelling and
// acknowledges it only once it is committed (or known to be stored already). Only one command is
// outstanding at a time: a poll due while a reply is awaited waits for the next tick.
class Concentrador : public QObject {
    Q_OBJECT
public:
    Concentrador(Abastecimentos& abastecimentos, ConfiguracaoConcentrador cfg, QObject* parent = nullptr);
    ~Concentrador() override;

    bool abrir();
    bool conectado() const { return conectado_; }
    void iniciar();
    void parar();
    void pausarAbastecimentos(bool pausar);
    void habilitarLog(bool sim) { logHabilitado_ = sim; }

    bool lerPreco(const QString& bico);
    bool trocarPreco(const QString& bico, Decimal preco);
    QString statusConectado() const;

signals:
    void status(const QString& texto, bool comunicando);
    void estadoBico(int posicao, const QString& estado);
    void todosEmFalha();
    void abastecimentoGravado(int codigo);
    void falha(const QString& texto);
    void precoLido(const QString& bico, valdoria::Decimal preco);
    void precoTrocado(const QString& bico);

private:
    bool enviar(const QByteArray& comando, int tempo);
    void receber();
    void tratar(const QByteArray& resposta);
    void tratarAbastecimento(const QByteArray& resposta);
    void expirou();
    void erro(const QString& texto);
    bool sinalDeErro(bool estados);
    void registrar(const QByteArray& resposta);
    void anotar(const QString& linha);

    Abastecimentos& abastecimentos_;
    ConfiguracaoConcentrador cfg_;
    std::unique_ptr<QSerialPort> porta_;
    QTimer timerEstados_, timerAbastecimentos_, timerResposta_;
    MontadorQuadro montador_;
    QByteArray ultimoComando_;
    QByteArray ultimaResposta_;
    QString bicoTroca_;
    bool aguardando_ = false;
    bool conectado_ = false;
    bool logHabilitado_ = false;
};

} // namespace valdoria::fuel
