/*
 * Reads the checkout's configuration from the database into plain structures: the issuing company,
 * the checkout settings, the payment forms and the account settings, plus the item limits from an
 * ini file. Each loader opens its table through abrirTabela with a Consulta on the same connection
 * and, when opening fails or no row comes back, returns the structure as default-constructed.
 * Columns are read by name through three helpers that trim text and turn numbers into ints or
 * flags. empresa needs two steps: the emitter code from CONFIG_PDV, then that emitter's row.
 */
#include "carregarconfiguracao.h"

#include "consulta.h"
#include "database.h"
#include "platform/inifile.h"
#include "platform/valordigitado.h"

#include <QRegularExpression>

namespace valdoria::data {

namespace {

QString texto(const Consulta& q, const char* coluna)
{
    return q.valor(QLatin1String(coluna)).toString().trimmed();
}

int inteiro(const Consulta& q, const char* coluna)
{
    // A null or non-numeric column gives 0, as QVariant::toInt does on failure.
    return q.valor(QLatin1String(coluna)).toInt();
}

bool booleano(const Consulta& q, const char* coluna)
{
    // Only a value above zero is true; 0, negative, null or text columns read as false.
    return inteiro(q, coluna) > 0;
}

} // namespace

QString TEmpresa::crtTexto(const QString& coluna)
{
    // Only "3" and "2" are recognised after trimming; any other value, empty included, maps to
    // option 1.
    if (coluna.trimmed() == QLatin1String("3"))
        return QStringLiteral("3 - REGIME NORMAL");
    if (coluna.trimmed() == QLatin1String("2"))
        return QStringLiteral("2 - SIMPLES NACIONAL - EXCESSO DE SUBLIMITE DA RECEITA BRUTA");
    return QStringLiteral("1 - SIMPLES NACIONAL");
}

void FormasPagamento::adicionar(const QString& tipo, const QString& forma)
{
    const QString t = tipo.trimmed();
    QStringList* lista = nullptr;
    // TIPO must match exactly, in upper case, after trimming; rows of any other type are dropped
    // without notice.
    if (t == QLatin1String("CARTAO_CREDITO"))
        lista = &FormasCartaoCredito;
    else if (t == QLatin1String("CARTAO_DEBITO"))
        lista = &FormasCartaoDebito;
    else if (t == QLatin1String("VALE_ALIMENTACAO"))
        lista = &FormasValeAlimentacao;
    else if (t == QLatin1String("CHEQUE"))
        lista = &FormasCheque;
    else if (t == QLatin1String("CONVENIO"))
        lista = &FormasConvenio;
    else if (t == QLatin1String("CREDIARIO"))
        lista = &FormasCrediario;
    else if (t == QLatin1String("DINHEIRO"))
        lista = &FormasDinheiro;
    else if (t == QLatin1String("PIX"))
        lista = &FormasPix;
    if (lista)
        lista->append(forma);
}

TEmpresa CarregarConfiguracao::empresa()
{
    TEmpresa e;
    Consulta q(db_, QStringLiteral("query"));
    // Both an open failure and an empty CONFIG_PDV leave every company field empty.
    if (!abrirTabela(q, QStringLiteral("SELECT COD_EMITENTE FROM CONFIG_PDV"), prompts_) || !q.proximo())
        return e;
    // Taken by position, the only column selected, before q is reused for the second statement.
    const QVariant codigo = q.valor(0);
    if (!abrirTabela(q, QStringLiteral("SELECT * FROM EMITENTE WHERE CODIGO = ?"), {codigo}, prompts_)
        || !q.proximo())
        return e;
    e.CODIGO = texto(q, "CODIGO");
    e.NOME = texto(q, "NOME");
    e.FANTASIA = texto(q, "FANTASIA");
    e.ENDERECO = texto(q, "ENDERECO");
    e.NUMERO = texto(q, "NUMERO");
    e.BAIRRO = texto(q, "BAIRRO");
    e.CIDADE = texto(q, "CIDADE");
    e.UF = texto(q, "UF");
    e.COMPLEMENTO = texto(q, "COMPLEMENTO");
    e.CEP = texto(q, "CEP");
    e.COD_MUNICIPIO_IBGE = texto(q, "COD_MUNICIPIO_IBGE");
    e.TELEFONE = texto(q, "TELEFONE");
    e.CELULAR = texto(q, "CELULAR");
    e.EMAIL = texto(q, "EMAIL");
    // Only the digits of the CNPJ are kept: "01.234-5" becomes "012345".
    e.CNPJ = texto(q, "CNPJ").remove(QRegularExpression(QStringLiteral("[^0-9]")));
    e.IE = texto(q, "IE");
    e.CRT = TEmpresa::crtTexto(texto(q, "CRT"));
    return e;
}

TConfigPDV CarregarConfiguracao::configPDV()
{
    TConfigPDV c;
    Consulta q(db_, QStringLiteral("query"));
    if (!abrirTabela(q, QStringLiteral("SELECT * FROM CONFIG_PDV"), prompts_) || !q.proximo())
        return c;
    c.COD_EMITENTE = inteiro(q, "COD_EMITENTE");
    c.TEF_PAYGO = booleano(q, "TEF_PAYGO");
    c.POS_PAGBANK = booleano(q, "POS_PAGBANK");
    c.POS_EMAIL = texto(q, "POS_EMAIL");
    // Read without trimming, unlike the texto fields, so leading or trailing blanks in the
    // password are kept.
    c.POS_SENHA = q.valor(QStringLiteral("POS_SENHA")).toString();
    c.ALTERAR_UNITARIO = booleano(q, "ALTERAR_UNITARIO");
    c.ALTERAR_QUANTIDADE = booleano(q, "ALTERAR_QUANTIDADE");
    c.ALTERAR_TOTAL = booleano(q, "ALTERAR_TOTAL");
    c.COLUNA_CONSULTA_PRODUTOS = inteiro(q, "COLUNA_CONSULTA_PRODUTOS");
    c.INFORMAR_VENDEDOR_FIM = booleano(q, "INFORMAR_VENDEDOR_FIM");
    c.INFORMAR_CONSUMIDOR_INICIO = booleano(q, "INFORMAR_CONSUMIDOR_INICIO");
    c.PRECO_PRODUTO = inteiro(q, "PRECO_PRODUTO");
    c.RAMO_ATIVIDADE = inteiro(q, "RAMO_ATIVIDADE");
    c.DESCONTO_PADRAO = inteiro(q, "DESCONTO_PADRAO");
    c.VALOR_UNITARIO = inteiro(q, "VALOR_UNITARIO");
    c.ENVIAR_AUTO_NFCE = booleano(q, "ENVIAR_AUTO_NFCE");
    c.AJUSTAR_RESOLUCAO = booleano(q, "AJUSTAR_RESOLUCAO");
    c.IMPRIMIR_CARNE = booleano(q, "IMPRIMIR_CARNE");
    c.IMPRIMIR_COMPROVANTE_CREDI = booleano(q, "IMPRIMIR_COMPROVANTE_CREDI");
    c.IMPRIMIR_PROD_COMPROVANTE = booleano(q, "IMPRIMIR_PROD_COMPROVANTE");
    c.IMPRIMIR_RECIBO_RECEBER = inteiro(q, "IMPRIMIR_RECIBO_RECEBER");
    // Also left untrimmed, so the footer text keeps its own spacing.
    c.MENSAGEM_RODAPE = q.valor(QStringLiteral("MENSAGEM_RODAPE")).toString();
    c.PERMITIR_PROD_SEM_ESTOQUE = booleano(q, "PERMITIR_PROD_SEM_ESTOQUE");
    c.AVISAR_PROD_SEM_ESTOQUE = booleano(q, "AVISAR_PROD_SEM_ESTOQUE");
    c.PESQUISAR_PROD_PESAVEIS = booleano(q, "PESQUISAR_PROD_PESAVEIS");
    c.PEDIR_SENHA_ABRIR_GAVETA = booleano(q, "PEDIR_SENHA_ABRIR_GAVETA");
    c.IMPRIMIR_CODIGO_BARRAS = booleano(q, "IMPRIMIR_CODIGO_BARRAS");
    c.IMPRIMIR_SEGUNDA_VIA = booleano(q, "IMPRIMIR_SEGUNDA_VIA");
    c.IMPRIMIR_SALDO_DISPONIVEL = booleano(q, "IMPRIMIR_SALDO_DISPONIVEL");
    c.IMPRIMIR_COMPROVANTE_ESPAC = booleano(q, "IMPRIMIR_COMPROVANTE_ESPAC");
    c.IMPRIMIR_AUTO_ENVIO = booleano(q, "IMPRIMIR_AUTO_ENVIO");
    c.ALTERAR_UNITARIO_PROD_PROMO = booleano(q, "ALTERAR_UNITARIO_PROD_PROMO");
    c.PRECO_PROMOCIONAL = booleano(q, "PRECO_PROMOCIONAL");
    c.POSTO_QTDE_CASAS_DECIMAIS = inteiro(q, "POSTO_QTDE_CASAS_DECIMAIS");
    c.CNPJ_CREDENCIADORA_TEF = texto(q, "CNPJ_CREDENCIADORA_TEF");
    c.IMPRIME_APENAS_VIA_CLIENTE_TEF = booleano(q, "IMPRIME_APENAS_VIA_CLIENTE_TEF");
    c.IMPRIME_APENAS_VIA_ESTAB_TEF = booleano(q, "IMPRIME_APENAS_VIA_ESTAB_TEF");
    c.IMPRIME_AUT_APOS_RECEB_TEF = booleano(q, "IMPRIME_AUT_APOS_RECEB_TEF");
    c.PERGUNTA_IMPRESSAO_COMPROV_TEF = booleano(q, "PERGUNTA_IMPRESSAO_COMPROV_TEF");
    c.VIAS_IMPRESSAO = inteiro(q, "VIAS_IMPRESSAO");
    c.PEDIR_SENHA_DESCONTO = booleano(q, "PEDIR_SENHA_DESCONTO");
    return c;
}

FormasPagamento CarregarConfiguracao::formasPagamento()
{
    FormasPagamento f;
    Consulta q(db_, QStringLiteral("query"));
    if (!abrirTabela(q, QStringLiteral("SELECT * FROM FORMAS_PAGAMENTO"), prompts_))
        return f;
    // Every row is read, unlike the single-row loaders; an empty table gives empty lists.
    while (q.proximo())
        f.adicionar(texto(q, "TIPO"), texto(q, "FORMA"));
    return f;
}

TConfigNumarixConta CarregarConfiguracao::configNumarixConta()
{
    TConfigNumarixConta c;
    Consulta q(db_, QStringLiteral("query"));
    if (!abrirTabela(q, QStringLiteral("SELECT * FROM CONFIG_NUMARIX"), prompts_) || !q.proximo())
        return c;
    c.financeiro_conta_idpk = inteiro(q, "FINANCEIRO_CONTA_IDPK");
    c.sistema_idpk = inteiro(q, "SISTEMA_IDPK");
    c.empresa_idpk = inteiro(q, "EMPRESA_IDPK");
    c.filial_idpk = inteiro(q, "FILIAL_IDPK");
    c.username = texto(q, "USERNAME");
    // Not trimmed, for the same reason as POS_SENHA.
    c.password = q.valor(QStringLiteral("PASSWORD")).toString();
    c.imprimir_qrcode = texto(q, "IMPRIMIR_QRCODE");
    c.base_url = texto(q, "BASE_URL");
    c.largura_qrcode = inteiro(q, "LARGURA_QRCODE");
    // Set only on this path, after a row was read, so it tells a loaded configuration apart from
    // the one returned early.
    c.configurada = true;
    return c;
}

LimitesItem CarregarConfiguracao::limitesItem(const IniFile& ini)
{
    const auto ler = [&ini](const char* chave, Decimal padrao) {
        const auto valor = lerValorDigitado(ini.readString(QStringLiteral("Geral"), QLatin1String(chave)), 3);
        // A key that is missing, unreadable, zero or negative falls back to the default: "0" in
        // QuantidadeMaximaItem gives QuantidadePadrao.
        return valor && *valor > Decimal() ? *valor : padrao;
    };
    LimitesItem l;
    l.quantidadeMaxima = ler("QuantidadeMaximaItem", LimitesItem::QuantidadePadrao);
    l.totalMaximo = ler("TotalMaximoItem", LimitesItem::TotalPadrao);
    return l;
}

} // namespace valdoria::data
