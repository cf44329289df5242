#pragma once

#include "data/configuracao.h"
#include "platform/decimal.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace valdoria::payments {

// PIX is collected by the fintech's own program, kept beside this program. This program never
// talks to the gateway: it starts that program with the charge on its command line and watches
// the exchange folder for the QR code picture and the result file the program writes back.
struct ConfigFintech {
    QString nome = QStringLiteral("Numarix");
    QString url = QStringLiteral("https://www.numarix.com.br");
    QString urlDownload = QStringLiteral("https://download.numarix.com.br/Numarix.exe");
    QString urlDownloadDll = QStringLiteral("https://download.numarix.com.br/sk4d.dll");
    QString pasta;   // where config_fintech.ini and logo.png live

    QString logo() const;
};

// The gateway operator's company number, written with every PIX it collected.
inline const QString CnpjOperadoraFintech = QStringLiteral("31872495000172");
inline const QString TipoMaquininhaNumarix = QStringLiteral("NUMARIX");

// "Fintech" in the parent folder of the program's folder: created with the default keys when
// missing, then read.
ConfigFintech prepararConfigFintech(const QString& pastaPrograma);

// The fintech name becomes part of a program path: letters, digits, "_" and "-" only.
bool nomeFintechValido(const QString& nome);

// The files of the exchange with the fintech program.
class TrocaFintech {
public:
    TrocaFintech(QString pastaPrograma, QString nomeFintech);

    const QString& nome() const { return nome_; }
    bool nomeValido() const { return nomeFintechValido(nome_); }
    QString programa() const;    // <program folder>/<name>.exe
    QString pasta() const;       // <program folder>/Fintech
    QString imagem() const;      // pix.png
    QString resultado() const;   // <name>Return.json
    QString arquivo() const;     // where processed results are kept
    bool criarPasta() const;

private:
    QString pastaPrograma_;
    QString nome_;
};

// The amount as a bare JSON number from the exact decimal: 12, 12.3, 12.34.
QString valorJsonPix(Decimal valor);
// The charge request, members in the order the fintech program reads them, every text escaped.
QByteArray pedidoCobrancaPix(const data::TConfigNumarixConta& conta, const QString& pastaTroca, Decimal valor,
                             const QString& referencia);
// The dashboard login opened in the browser: BASE_URL + "/#/auth/login?encode='<base64>'".
QString enderecoDashboard(const data::TConfigNumarixConta& conta, const QDate& hoje);

// The result file's text: UTF-8 when it is valid UTF-8, otherwise Windows-1252 (the fintech
// program writes the payer's name as its platform gives it).
QString decodificarResultado(const QByteArray& bruto);

struct PixRecebido {
    qint64 fmpIdpk = 0;
    QString status, pagadorNome, pagadorBanco, pagadorConta, pagamentoData, pagadorAgencia, pagadorDocumento,
        pagadorContaTipo;
    Decimal valorRecebido;
    bool valorValido = false;   // fmp_cobranca_valor_recebido was a number
    QString transacaoId, endToEndId;
    QString referencia;         // the charge reference when the program echoes it
};

struct ResultadoPix {
    QString status;     // lower case
    QString mensagem;
    PixRecebido pix;
    bool sucesso() const { return status == QLatin1String("sucesso"); }
    bool erro() const { return status == QLatin1String("erro"); }
};

// nullopt when the text does not parse (a file still being written is read again later).
std::optional<ResultadoPix> lerResultadoPix(const QByteArray& bruto);

} // namespace valdoria::payments
