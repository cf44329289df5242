#pragma once

// What the NFC-e detail form shows: one NFCE row, its items and protocols. Read only: an
// authorised document's record has to keep matching its signed XML, so nothing is written here.

#include "platform/decimal.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::fiscal::gestao {

struct ItemNota {
    int item = 0;                  // ITEM (0 when the row has none)
    QString codProduto;
    QString descricao;             // as sold: the item's xProd in the stored XML, else the catalogue's
    QString unidade;
    Decimal qtde, unitario, desconto, total;
    QString cfop, cst;
};

struct DetalheNota {
    QString codigo, numero, modelo, serie, cfop, movimento, codFilial;
    int codCliente = 0;
    QString cliente, cpf, rg, endereco;
    QDateTime data, dataSaida;
    bool cancelada = false;        // "CANCELADA" / "ATIVA"
    int situacao = 0;              // NFE_SITUACAO
    Decimal valorProdutos, desconto, totalNota, baseCalculo, valorIcms, baseSub, icmsSub;
    Decimal frete, seguro, outrasDespesas, valorIpi, pis, cofins;
    int itens = 0;
    // Protocols
    QString arquivoXml, protocolo, protocoloDataHora, protocoloCancelamento, dataHoraCancelamento, chave;
    std::vector<ItemNota> itensNota;
};

// Nothing when the row does not exist (or the database refused); `erro` says why.
std::optional<DetalheNota> carregarDetalhe(data::Database& local, const QString& codigo, QString* erro = nullptr);

// The xProd of each det (by nItem) of an NFe or nfeProc text.
std::vector<std::pair<int, QString>> descricoesDoXml(const QByteArray& xml);

} // namespace valdoria::fiscal::gestao
