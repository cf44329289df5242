#pragma once

// "Cupom Fiscal - Visualização": the lines of a stored coupon as its receipt printed them, and
// their reprint through the fiscal layer's management report.

#include "data/configuracao.h"
#include "fiscal/nfce/venda.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace valdoria {
class Prompts;
namespace data { class Database; }
}

namespace valdoria::fiscal {
class Ecf;
struct EstadoVendaEcf;
class ImpressoraRecibo;
}

namespace valdoria::fiscal::cupons {

struct FonteVisualizacao {
    data::Database& local;
    const data::TEmpresa& empresa;
    QString uf;
    nfce::Ambiente ambiente = nfce::Ambiente::Producao;
    QString chaveIbpt;          // the back office's IBPT key; empty when the server is offline
    bool servidorOnline = false;
};

struct VisualizacaoCupom {
    QStringList linhas;
    bool nfce = false;          // the coupon has an NFC-e (the control receipt otherwise)
    bool controle = false;      // its number is a control number ("N")
    QString qrCode;             // the QR-code text of the loaded document
    QString erro;               // "Arquivo XML não econtrado!" and the like; lines still composed
};

// The view of coupon `codigoCupom`.
VisualizacaoCupom visualizarCupom(const FonteVisualizacao& fonte, const QString& codigoCupom);

// "Reimprimir": the view's lines through EcfAbrirGerencial / EcfImprimirLinha / EcfFecharGerencial,
// each step retried while the operator says so. A control coupon is printed as a control document,
// and the sales screen's fiscal flags are put back afterwards. False when abandoned.
bool reimprimirCupom(const VisualizacaoCupom& v, Ecf& ecf, EstadoVendaEcf& estado, ImpressoraRecibo& impressora,
                     Prompts& prompts);

} // namespace valdoria::fiscal::cupons
