#pragma once

#include "data/database.h"
#include "payments/programatef.h"

#include <QString>
#include <memory>

namespace valdoria::tef {

// How the stand-in answers; read from "TEFSimulado.ini" [Simulador] in the folder, the command
// line wins.
struct Ajustes {
    enum class Resposta { Aprovar, Recusar, SemResposta };
    Resposta resposta = Resposta::Aprovar;
    QString cpf;            // answered to a CPF request; empty answers without the CPF key
    int ociosoSegundos = 600;   // ends after this long without a request; 0 never
    int intervaloMs = 250;

    static std::optional<Resposta> respostaDe(const QString& texto);
};

// One pass over the pending requests of the folder and of CUPOM_TEF.
class Simulador {
public:
    Simulador(QString pasta, Ajustes ajustes);

    // Opens the checkout database named in ValdoriaPDV.ini; without it only files are answered.
    QString conectar();
    // Answers what is pending; true when something was answered.
    bool atender();

private:
    bool atenderCpf();
    bool atenderEstorno();
    bool atenderCobrancas();

    payments::ProgramaTEF programa_;
    Ajustes ajustes_;
    std::unique_ptr<data::Database> db_;
    int sequencia_ = 0;
};

} // namespace valdoria::tef
