#pragma once

// Voiding of unused NFC-e numbers. A range is sent only when no document of this checkout can
// carry one of its numbers, and recorded only when the authority voided it (102), with its
// protocol and the procInutNFe file.

#include "fiscal/nfce/sefaz.h"

#include <QDate>
#include <QString>

namespace valdoria::data {
class Database;
}
namespace valdoria::fiscal {
class NumeracaoFiscal;
}

namespace valdoria::fiscal::gestao {

// What the voiding dialog gathers.
struct PedidoInutilizacao {
    QString ano;             // two digits
    QString modelo = QStringLiteral("65");
    QString serie;
    QString inicial, final_;
    QString justificativa;
};

struct ResultadoInutilizacao {
    bool inutilizada = false;
    bool enviada = false;    // the request went out (whatever came back)
    int cStat = 0;
    QString mensagem;
    QByteArray resposta;     // the authority's answer, for the answers panel
};

class InutilizacaoNumeros {
public:
    InutilizacaoNumeros(data::Database& local, const nfce::SefazNFCe* sefaz, const NumeracaoFiscal& numeracao,
                        QString pastaXml, QString cnpj, QString uf, nfce::Ambiente ambiente);

    // Why the range may not be sent; empty when it may.
    QString conferir(const PedidoInutilizacao& pedido) const;
    ResultadoInutilizacao inutilizar(const PedidoInutilizacao& pedido, const QDate& hoje);

private:
    data::Database& local_;
    const nfce::SefazNFCe* sefaz_;
    const NumeracaoFiscal& numeracao_;
    QString pastaXml_, cnpj_, uf_;
    nfce::Ambiente ambiente_;
};

} // namespace valdoria::fiscal::gestao
