#pragma once

#include "platform/decimal.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <QVariantList>
#include <optional>

namespace valdoria::data {

class Database;

// Result of a stored-procedure call: empty text on success, the database's error otherwise.
struct ResultadoSP {
    QString erro;
    bool ok() const { return erro.isEmpty(); }
};

// A customer code as the sale holds it (text, maybe zero-padded): nothing when there is no
// customer, so that the row carries NULL rather than a customer 0 that does not exist.
std::optional<int> codigoCliente(const QString& codigo);

// Wrappers of the local database's stored procedures, one struct per procedure, fields in the
// procedures' parameter order. Inserts into the final sale tables go only through these.

struct CupomTempInsert {           // ST_CUPOM_TEMP_INSERT
    QString NUMERO, ECF;
    QDate DATA;
    QTime HORA;
};

struct CupomInsert {               // ST_CUPOM_INSERT
    QString CODIGO, NUMERO, ECF;
    QDate DATA;
    QTime HORA;
    int QTDE_ITEM = 0;
    Decimal VALOR_PRODUTO, VALOR_DESCONTO, VALOR_ACRESCIMO, VALOR_TOTAL, VALOR_PAGO, VALOR_TROCO;
    std::optional<int> COD_CLIENTE;    // NULL: a sale without a customer
    int CANCELADO = 0;
    QString CPF_CONSUMIDOR, NOME_CONSUMIDOR;
    int COD_VENDEDOR = 0, COD_CAIXA = 0;
    QString ECF_CAIXA;
    int SERIE_CUPOM = 0;
    int FISCAL = 0;
    QString NUMERO_FISCAL;
};

struct CupomItemInsert {           // ST_CUPOM_ITEM_INSERT
    QString CODIGO;
    int COD_POSTO_ABASTECIMENTO = 0;
    QString COD_CUPOM;
    int ITEM = 0;
    int COD_PRODUTO = 0;
    QString UNIDADE;
    Decimal QTDE, VALOR_UNITARIO, VALOR_SUBTOTAL, VALOR_DESCONTO, VALOR_ACRESCIMO, VALOR_TOTAL;
    QString CST;
    Decimal ALIQUOTA;
    int CANCELADO = 0;
    QString COD_TOTALIZADOR, TAMANHO, COR, CODGRADE, CODBARRAS;
};

struct CupomFormaInsert {          // ST_CUPOM_FORMA_INSERT
    QString CODIGO, COD_CUPOM, FORMA;
    Decimal VALOR;
    int PRESTACAO = 0;
    QString TIPO;
};

struct CupomConsumidorInsert {     // ST_CUPOM_CONSUMIDOR_INSERT
    QString CODIGO;
    std::optional<int> COD_CLIENTE;    // NULL: a sale without a customer
    QString NOME, ENDERECO, BAIRRO, CIDADE, UF, CEP, CPF, RG, PLACA, KM, VENDEDOR,
        INFO_ADICIONAL1, INFO_ADICIONAL2, MOTORISTA;
};

struct CupomCrediarioInsert {      // ST_CUPOM_CREDIARIO_INSERT
    QString CODIGO, COD_CUPOM;
    QDate DATA;
    QTime HORA;
    int COD_CLIENTE = 0;
    QDate VENCIMENTO;
    Decimal VALOR;
    QString DESCRICAO;
};

struct NaoFiscalInsert {           // ST_NAO_FISCAL
    QString CODIGO, ECF;
    QDate DATA;
    QString INDICE, DESCRICAO;
    Decimal VALOR;
    QString COO, GNF, GRG, CDC, DENOMINACAO;
    QTime HORA;
};

struct ReducaoZInsert {            // ST_REDUCAOZ
    QString CODIGO, ECF, USUARIO, CRZ, COO, CRO;
    QDate DATA_MOVIMENTO, DATA_EMISSAO;
    QTime HORA_EMISSAO;
    Decimal TOTALIZADOR_GERAL, VENDA_BRUTA, CANCELAMENTO_ICMS, DESCONTO_ICMS, TOTAL_ISS,
        CANCELAMENTO_ISS, DESCONTO_ISS, VENDA_LIQUIDA, ACRESCIMO_ICMS, ACRESCIMO_ISS;
    QString ECF_CAIXA;
};

struct ReducaoZTotalParcialInsert { // ST_REDUCAOZ_TOTAL_PARCIAL
    QString CODIGO, COD_REDUCAOZ, TOTALIZADOR;
    Decimal VALOR;
};

struct DavInsert {                 // ST_DAV
    QString CODIGO, ECF, COO, NUMERO;
    QDate DATA;
    QString TITULO;
    Decimal VALOR;
    QString COO_CUPOM_FISCAL, CCF;
};

struct AbastecimentoInsert {       // ST_ABASTECIMENTO_INSERT
    int CODIGO = 0;
    QString BOMBA, BICO;
    QDate DATA;
    QString HORA;
    int COD_PRODUTO = 0;
    Decimal QTDE, UNITARIO, TOTAL, EI, EF;
    int SITUACAO = 0;
    QString TANQUE, NUMERO_ABASTECIMENTO;
};

struct BicoMovimento {             // ST_BICO_MOVIMENTO
    int COD_BICO = 0;
    QDate DATA;
    Decimal EF, VOLUME;
};

// The procedures on one connection (the local database). Calls take part in the connection's
// open transaction when there is one, otherwise each commits on its own.
class Procedimentos {
public:
    explicit Procedimentos(Database& local) : db_(local) {}

    ResultadoSP spCupom_Temp(const CupomTempInsert& p);
    // Sets one progress mark of the open coupon: TOTALIZADO, PAGO1, PAGO2, PAGO3 or FINALIZADO.
    ResultadoSP spCupom_Temp_Edit(const QString& PROCEDIMENTO);
    ResultadoSP spCupom_Temp_delete();
    ResultadoSP spCupom(const CupomInsert& p);
    ResultadoSP spCupom_Item(const CupomItemInsert& p);
    ResultadoSP spCupom_Forma(const CupomFormaInsert& p);
    ResultadoSP spCupom_Consumidor(const CupomConsumidorInsert& p);
    ResultadoSP spCupom_Crediario(const CupomCrediarioInsert& p);
    ResultadoSP spNao_Fiscal(const NaoFiscalInsert& p);
    ResultadoSP spReducaoZ(const ReducaoZInsert& p);
    ResultadoSP spReducaoZ_Total_Parcial(const ReducaoZTotalParcialInsert& p);
    ResultadoSP spDAV(const DavInsert& p);
    ResultadoSP St_Abastecimento(const AbastecimentoInsert& p);
    ResultadoSP st_bico_movimento(const BicoMovimento& p);

    // Counters: a new value on every call; nullopt (with the error) when the call fails.
    std::optional<qint64> spCodigo_Global(QString* erro = nullptr);
    std::optional<qint64> spDav_Codigo(QString* erro = nullptr);
    std::optional<qint64> St_Abastecimento_codigo(QString* erro = nullptr);

    // Runs "EXECUTE PROCEDURE name(?, ...)" with the values bound in order.
    ResultadoSP executar(const QString& nome, const QVariantList& valores);

private:
    std::optional<qint64> contador(const QString& nome, QString* erro);
    Database& db_;
};

} // namespace valdoria::data
