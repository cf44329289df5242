/*
 * Counts wrong passwords in a row for one kind of window and turns the count into a release time
 * on the steady clock. falhou raises the count, moves the release time and appends one line to the
 * log file. acertou clears both. The windows ask segundosParaNovaTentativa before they check a
 * password.
 */
#include "tentativassenha.h"

#include <QFile>
#include <algorithm>

namespace valdoria::auth {

namespace {

QString nomeJanela(JanelaSenha janela)
{
    return janela == JanelaSenha::Login ? QStringLiteral("Login") : QStringLiteral("Supervisor");
}

} // namespace

TentativasSenha::TentativasSenha(JanelaSenha janela, const Relogio& relogio, QString arquivoLog)
    : janela_(janela), relogio_(relogio), arquivoLog_(std::move(arquivoLog))
{
}

int TentativasSenha::esperaApos(int falhas)
{
    const int alem = falhas - FalhasLivres;
    if (alem <= 0)
        return 0;
    // Past five extra failures the cap is returned directly, which also keeps the shift small. For
    // example, 8 failures give 1 << 4 = 16 s, and 9 failures give 30 s.
    if (alem > 5)
        return EsperaMaxima;  // 2^5 = 32 is past the cap already
    return std::min(EsperaMaxima, 1 << (alem - 1));
}

QString TentativasSenha::textoAguarde(int segundos)
{
    return segundos == 1 ? QStringLiteral("Aguarde 1 segundo para tentar novamente.")
                         : QStringLiteral("Aguarde %1 segundos para tentar novamente.").arg(segundos);
}

int TentativasSenha::segundosParaNovaTentativa() const
{
    using namespace std::chrono;
    const auto agora = relogio_.agora();
    if (agora >= liberada_)
        return 0;
    const auto falta = duration_cast<milliseconds>(liberada_ - agora).count();
    // Rounds up, so 1500 ms left reads 2 and 1 ms reads 1; 0 appears only once the release time
    // has passed.
    return int((falta + 999) / 1000);
}

void TentativasSenha::falhou(const QString& quem)
{
    // The count stops at 1000, which keeps it from overflowing; the wait is capped long before
    // that.
    if (falhas_ < 1000)
        ++falhas_;
    // The wait runs from this failure and replaces any earlier release time.
    liberada_ = relogio_.agora() + std::chrono::seconds(esperaApos(falhas_));
    registrar(quem);
}

void TentativasSenha::acertou()
{
    falhas_ = 0;
    // A default time point, which the steady clock has already passed, lets the next try through
    // at once.
    liberada_ = {};
}

void TentativasSenha::registrar(const QString& quem) const
{
    QFile arquivo(arquivoLog_);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;  // nowhere to write; the window has told the operator already
    // One line per failure whatever was typed in the code field.
    const QString linha = QStringLiteral("[%1] Senha incorreta | Janela: %2 | Operador: %3\n")
                              .arg(relogio_.dataHora().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                                   nomeJanela(janela_), quem.simplified().left(20));
    arquivo.write(linha.toUtf8());
}

} // namespace valdoria::auth
