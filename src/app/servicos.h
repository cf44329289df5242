#pragma once

#include "platform/balanca.h"
#include "platform/decimal.h"

#include <QColor>
#include <QString>

namespace valdoria {
class IniFile;
class Prompts;
} // namespace valdoria

namespace valdoria::app {

// Appends "[date time] Método: ... | Mensagem: ..." to ErroPos/LogExcecoes.log under the program
// folder. A failure to write is shown to the operator; returns whether the line was written.
bool RegistrarLogExcecao(const QString& pastaSistema, const QString& metodo, const QString& mensagem,
                         Prompts& prompts);

// Gives the heap's free pages back to the system.
void LiberarMemoria();

// The system's view of the internet connection; without one, whether a well-known address answers.
bool InternetConectada();

// Settings of the e-mail panel, section [Email]; read when the sales screen is created.
struct ConfiguracaoEmail {
    QString Host;
    QString Port;
    QString User;
    QString Pass;
    QString Assunto;
    bool SSL = true;
    QString Mensagem;
    QString CABundle;   // authorities trusted for e-mail beyond the system's (PEM); empty: none

    // VALDORIA_EMAIL_SENHA, when set, stands for Pass: the password need not sit in the ini.
    static ConfiguracaoEmail ler(const IniFile& ini);
};

// What a scale reading does to the scale state and the sales screen's message line.
struct RetornoBalanca {
    Decimal BalancaPeso;
    QString BalancaStatus;
    QString mensagem;
    QColor cor;
    int tamanho = 11;
};

// The raw answer with control, quote and non-ASCII bytes as "#<code> " and every other character
// followed by a blank.
QString respostaImprimivel(const QByteArray& resposta);
RetornoBalanca interpretarLeituraBalanca(const LeituraBalanca& leitura);

} // namespace valdoria::app
