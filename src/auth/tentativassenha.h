#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>

namespace valdoria::auth {

// Time as the password windows see it: a steady clock for the waits (a change of the computer's
// clock neither shortens nor stretches them) and the wall clock for the log.
class Relogio {
public:
    virtual ~Relogio() = default;
    virtual std::chrono::steady_clock::time_point agora() const = 0;
    virtual QDateTime dataHora() const = 0;
};

class RelogioSistema final : public Relogio {
public:
    std::chrono::steady_clock::time_point agora() const override { return std::chrono::steady_clock::now(); }
    QDateTime dataHora() const override { return QDateTime::currentDateTime(); }
};

enum class JanelaSenha { Login, Supervisor };

// Wrong passwords in one kind of window slow the next try down: the first three cost nothing,
// then the window waits 1 s, 2 s, 4 s ... up to 30 s before it takes another one. A right password
// starts over. Every wrong one is written to the program's log with who tried and where, never
// with what was typed.
class TentativasSenha {
public:
    static constexpr int FalhasLivres = 3;
    static constexpr int EsperaMaxima = 30;  // seconds

    TentativasSenha(JanelaSenha janela, const Relogio& relogio, QString arquivoLog);

    // Seconds (rounded up) before the window takes another password; 0 when it takes one now.
    int segundosParaNovaTentativa() const;
    // A wrong password typed by `quem` (the typed operator code, or the logged-in operator).
    void falhou(const QString& quem);
    // A right password.
    void acertou();

    int falhas() const { return falhas_; }
    // The wait after that many wrong passwords in a row.
    static int esperaApos(int falhas);
    static QString textoAguarde(int segundos);

private:
    void registrar(const QString& quem) const;

    JanelaSenha janela_;
    const Relogio& relogio_;
    QString arquivoLog_;
    int falhas_ = 0;
    std::chrono::steady_clock::time_point liberada_{};
};

// The counters of the run, one per kind of window. The main window keeps them for the whole run,
// so closing a window and opening it again starts nothing over.
struct TentativasPorJanela {
    TentativasPorJanela(const Relogio& relogio, const QString& arquivoLog)
        : login(JanelaSenha::Login, relogio, arquivoLog), supervisor(JanelaSenha::Supervisor, relogio, arquivoLog)
    {
    }

    TentativasSenha login;
    TentativasSenha supervisor;
};

} // namespace valdoria::auth
