#pragma once

#include "controleacesso.h"
#include "tentativassenha.h"

#include <QString>
#include <optional>

namespace valdoria::auth {

enum class AcaoCancelamento { CancelarItem, CancelarCupom };

struct ResultadoCancelamento {
    bool autorizado = false;
    std::optional<AcaoCancelamento> acao;  // by the panel's caption; none for an unknown caption
    int aguardar = 0;                       // seconds before the panel takes another password
};

// The rules of the sales screen's cancellation password panel; the panel itself, its caption
// label and the message line belong to the sales screen.
class SenhaCancelamento {
public:
    static inline const QString LegendaItem = QStringLiteral("Cancelar Item");
    static inline const QString LegendaCupom = QStringLiteral("Cancelar Cupom");
    static inline const QString TextoEntrada = QStringLiteral("SENHA/CARTÃO DE CANCELAMENTO...");
    static inline const QString TextoNegado = QStringLiteral("NÃO AUTORIZADO!");
    static inline const QString TextoSaida = QStringLiteral("INFORME O PRODUTO...");
    static constexpr int MsNegado = 300;

    // Wrong passwords here count with those of the supervisor window: one guard for one password.
    SenhaCancelamento(ControleAcesso& acesso, EstadoSupervisor& estado, TentativasSenha& tentativas)
        : acesso_(acesso), estado_(estado), tentativas_(tentativas)
    {
    }

    // The password field got the focus.
    void entrar() { estado_.SupervisorCancelou = false; }
    // Enter in the password field. Authorised: the screen hides the panel and runs the action.
    // Refused: the screen shows TextoNegado for MsNegado and empties the field. While wrong
    // passwords make the panel wait, nothing is checked and `aguardar` says for how long.
    ResultadoCancelamento confirmar(const QString& legenda, const QString& senha);
    // The field may lose the focus only after a successful confirmation.
    bool podeSairDoCampo() const { return estado_.SupervisorCancelou; }

private:
    ControleAcesso& acesso_;
    EstadoSupervisor& estado_;
    TentativasSenha& tentativas_;
};

} // namespace valdoria::auth
