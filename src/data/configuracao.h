#pragma once

#include "platform/decimal.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace valdoria::data {

// The issuing company (local table EMITENTE, the row named by CONFIG_PDV.COD_EMITENTE).
struct TEmpresa {
    QString CODIGO, NOME, FANTASIA, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, COMPLEMENTO, CEP,
        COD_MUNICIPIO_IBGE, TELEFONE, CELULAR, EMAIL;
    QString CNPJ;   // digits only
    QString IE;
    QString CRT;    // "1 - SIMPLES NACIONAL", "2 - SIMPLES NACIONAL - EXCESSO ...", "3 - REGIME NORMAL"

    // The tax regime code (1, 2 or 3) at the start of CRT.
    int crtCodigo() const { return CRT.isEmpty() ? 1 : CRT.left(1).toInt(); }
    // The CRT text the program keeps for a column value.
    static QString crtTexto(const QString& coluna);
};

// The terminal's settings, first row of CONFIG_PDV. Integer columns count as true when > 0.
struct TConfigPDV {
    int COD_EMITENTE = 0;
    bool TEF_PAYGO = false;
    bool POS_PAGBANK = false;
    QString POS_EMAIL;
    QString POS_SENHA;
    QString PosToken;
    QString PosRefreshToken;
    QDateTime PosTokenExpira;
    bool ALTERAR_UNITARIO = false;
    bool ALTERAR_QUANTIDADE = false;
    bool ALTERAR_TOTAL = false;
    int COLUNA_CONSULTA_PRODUTOS = 0;
    bool INFORMAR_VENDEDOR_FIM = false;
    bool INFORMAR_CONSUMIDOR_INICIO = false;
    int PRECO_PRODUTO = 0;
    int RAMO_ATIVIDADE = 0;
    int DESCONTO_PADRAO = 0;
    int VALOR_UNITARIO = 0;
    bool ENVIAR_AUTO_NFCE = false;
    bool AJUSTAR_RESOLUCAO = false;
    bool IMPRIMIR_CARNE = false;
    bool IMPRIMIR_COMPROVANTE_CREDI = false;
    bool IMPRIMIR_PROD_COMPROVANTE = false;
    int IMPRIMIR_RECIBO_RECEBER = 0;
    QString MENSAGEM_RODAPE;
    bool PERMITIR_PROD_SEM_ESTOQUE = false;
    bool AVISAR_PROD_SEM_ESTOQUE = false;
    bool PESQUISAR_PROD_PESAVEIS = false;
    bool PEDIR_SENHA_ABRIR_GAVETA = false;
    bool IMPRIMIR_CODIGO_BARRAS = false;
    bool IMPRIMIR_SEGUNDA_VIA = false;
    bool IMPRIMIR_SALDO_DISPONIVEL = false;
    bool IMPRIMIR_COMPROVANTE_ESPAC = false;
    bool IMPRIMIR_AUTO_ENVIO = false;
    bool ALTERAR_UNITARIO_PROD_PROMO = false;
    bool PRECO_PROMOCIONAL = false;
    int POSTO_QTDE_CASAS_DECIMAIS = 0;
    QString CNPJ_CREDENCIADORA_TEF;
    bool IMPRIME_APENAS_VIA_CLIENTE_TEF = false;
    bool IMPRIME_APENAS_VIA_ESTAB_TEF = false;
    bool IMPRIME_AUT_APOS_RECEB_TEF = false;
    bool PERGUNTA_IMPRESSAO_COMPROV_TEF = false;
    int VIAS_IMPRESSAO = 0;
    bool PEDIR_SENHA_DESCONTO = false;
};

// Bounds of one item at the counter, "ValdoriaPDV.ini" [Geral] QuantidadeMaximaItem and
// TotalMaximoItem. A figure beyond them is a slip (a barcode read into the quantity, a key held
// down), never a sale: the item is refused before it reaches the coupon.
struct LimitesItem {
    static constexpr Decimal QuantidadePadrao = Decimal::fromInt(9999);
    static constexpr Decimal TotalPadrao = Decimal::fromRaw(999'999'990'000);   // R$ 999.999,99

    Decimal quantidadeMaxima = QuantidadePadrao;
    Decimal totalMaximo = TotalPadrao;
};

// PIX gateway account (CONFIG_NUMARIX); `configurada` is true only when the table has a row.
struct TConfigNumarixConta {
    int financeiro_conta_idpk = 0;
    int sistema_idpk = 0;
    int empresa_idpk = 0;
    int filial_idpk = 0;
    QString username;
    QString password;
    QString imprimir_qrcode;
    QString base_url;
    int largura_qrcode = 0;
    bool configurada = false;
};

// FORMA names of FORMAS_PAGAMENTO by TIPO.
struct FormasPagamento {
    QStringList FormasCartaoCredito;    // CARTAO_CREDITO
    QStringList FormasCartaoDebito;     // CARTAO_DEBITO
    QStringList FormasValeAlimentacao;  // VALE_ALIMENTACAO
    QStringList FormasCheque;           // CHEQUE
    QStringList FormasConvenio;         // CONVENIO
    QStringList FormasCrediario;        // CREDIARIO
    QStringList FormasDinheiro;         // DINHEIRO
    QStringList FormasPix;              // PIX

    // Adds a form to the list of its type; other types land nowhere.
    void adicionar(const QString& tipo, const QString& forma);
};

} // namespace valdoria::data
