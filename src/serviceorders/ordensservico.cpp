/*
 * Reads the back office's open service orders, their services and their goods from the server
 * database. It lays out the DAV printed for an order and records a printed DAV both in this
 * checkout's database and on the server. The free functions work only on data already read and
 * touch no database. OrdensServico's reads bind their values into fixed queries and, on failure,
 * return the driver's error text. Server writes go through escrita_ transactions: registrarDav
 * does a compare-and-set on the three DAV columns with retries, and cancelar changes an order only
 * while its situacao starts with ABERTA.
 */
#include "ordensservico.h"

#include "data/consulta.h"
#include "data/database.h"
#include "data/procedimentos.h"
#include "fiscal/texto.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::serviceorders {

namespace {
using data::executar;
using fiscal::Alinhamento;
using fiscal::alinharTexto;

// Right-aligns through alinharTexto with the given fill; the item-number and code columns pass "0"
// so those fields are zero-padded.
QString dir(const QString& t, int largura, const QString& fill = QStringLiteral(" "))
{
    return alinharTexto(t, largura, fill, Alinhamento::Direita);
}
QString esq(const QString& t, int largura)
{
    return alinharTexto(t, largura, QStringLiteral(" "), Alinhamento::Esquerda);
}
// Formats a money value with two decimals, right-aligned in 11 columns, the width of every value
// column on the DAV.
QString valor(Decimal v)
{
    return dir(fiscal::formatarValor(v, 2), 11);
}
// Each label is padded to 37 characters, so with the 11-column value each line is 48 wide, the
// width of the dashed rule used throughout linhasDav.
QStringList totais(Decimal subtotal, Decimal desconto, Decimal total)
{
    return {QStringLiteral("                            Subtotal:") + valor(subtotal),
            QStringLiteral("                            Desconto:") + valor(desconto),
            QStringLiteral("                               Total:") + valor(total)};
}

// Joins each order to its client (c000007) and attendant (c000008) and keeps only orders whose
// situacao starts with ABERTA. listar reads the columns by position 0 to 22, so reordering this
// select list means renumbering listar. The trailing space lets listar append more conditions.
const QString ListaOrdens = QStringLiteral(
    "select c000051.codigo, c000051.data, c000007.Nome, c000008.Nome, c000051.codcliente, c000051.codatendente, "
    "c000007.cpf, c000051.total, c000051.subtotal, c000051.desconto, c000051.dav_atual, c000051.dav, "
    "c000051.dav_impresso, c000051.servico_subtotal, c000051.servico_desconto, c000051.servico_total, "
    "c000051.produto_subtotal, c000051.produto_desconto, c000051.produto_total, c000051.marca, c000051.modelo, "
    "c000051.serial, c000051.chassi from c000051, c000007, c000008 "
    "where c000051.codcliente = c000007.codigo and c000051.codatendente = c000008.codigo "
    "and c000051.situacao like 'ABERTA%' ");
} // namespace

// The result always has davImpresso 1. Reprinting the current number leaves the earlier list
// alone. Otherwise the current number goes in front of the earlier ones, and empty parts are
// skipped so no stray comma appears. Example: current "A", earlier "B,C", numero "D" gives {"D",
// "A,B,C", 1}.
EstadoDav davAposImpressao(const EstadoDav& atual, const QString& numero)
{
    if (atual.davAtual == numero)
        return {numero, atual.dav, 1};
    QStringList anteriores;
    if (!atual.davAtual.isEmpty())
        anteriores << atual.davAtual;
    if (!atual.dav.isEmpty())
        anteriores << atual.dav;
    return {numero, anteriores.join(QLatin1Char(',')), 1};
}

// d is the current number, p the earlier list and i the printed flag. Example: d "A", p "B", i 1
// gives "...: A, B". With p "B" and i 0 the line has only "B". With p empty and i 1 it has only
// "A". With p empty and i 0 it returns an empty string and the line is left out.
QString linhaDocumentosAnteriores(const QString& d, const QString& p, int i)
{
    const QString inicio = QStringLiteral("Nº do(s) Documento(s) Anterior(es): ");
    if (!p.isEmpty() && i == 1 && p != d)
        return inicio + d + QStringLiteral(", ") + p;
    if (!p.isEmpty())
        return inicio + p;
    if (i == 1)
        return inicio + d;
    return {};
}

// right(3) and right(6) keep only the last characters of each part whatever zerosEsquerda returns,
// so a counter of 1234567 contributes "234567".
QString numeroDavDoCaixa(const QString& caixa, qint64 contador)
{
    return QStringLiteral("9") + fiscal::zerosEsquerda(caixa, 3).right(3)
           + fiscal::zerosEsquerda(QString::number(contador), 6).right(6);
}

// Every line is built to 48 characters: fixed notice, recipient, a vehicle or equipment block, the
// DAV number and earlier documents, then the service and goods sections, then the order totals.
// The service and goods sections appear only when their list is non-empty.
QStringList linhasDav(const OrdemServico& os, const QString& numeroDav, const std::vector<ServicoOS>& servicos,
                      const std::vector<MercadoriaOS>& mercadorias, bool veiculo)
{
    const QString traco(48, QLatin1Char('-'));
    QStringList l{QStringLiteral("  N Ã O   É   D O C U M E N T O   F I S C A L   "),
                  QStringLiteral("N Ã O   É   V Á L I D O   C O M O   R E C I B O "),
                  QStringLiteral("         E   C O M O   G A R A N T I A          "),
                  QStringLiteral("           D E   M E R C A D O R I A            "),
                  QStringLiteral("   N Ã O   C O M P R O V A   P A G A M E N T O  "),
                  QString(48, QLatin1Char(' ')),
                  QStringLiteral("Identificação do Destinatario                   "),
                  traco,
                  QStringLiteral("Nome: ") + esq(os.cliente, 42),
                  QStringLiteral("CPF/CNPJ: ") + esq(os.cpf, 38)};
    // The vehicle layout relabels the same columns: marca as Marca/Modelo, modelo as Ano, serial
    // as Placa, chassi as Renavan. The equipment layout never prints chassi.
    if (veiculo)
        l << QStringLiteral("Identificação do Veículo                        ") << traco
          << QStringLiteral("Marca/Modelo: ") + os.marca << QStringLiteral("Ano: ") + os.modelo
          << QStringLiteral("Placa: ") + os.serial << QStringLiteral("Renavan: ") + os.chassi;
    else
        l << QStringLiteral("Identificação do Equipamento                    ") << traco
          << QStringLiteral("Marca.: ") + os.marca << QStringLiteral("Modelo: ") + os.modelo
          << QStringLiteral("No.Fabricação: ") + os.serial;
    l << traco << esq(QStringLiteral("DAV: ") + numeroDav, 42);
    if (const QString anteriores = linhaDocumentosAnteriores(os.davAtual, os.dav, os.davImpresso); !anteriores.isEmpty())
        l << anteriores;
    l << QStringLiteral("Nº do Documento Fiscal: xxxxxx");

    if (!servicos.empty()) {
        l << traco << QStringLiteral("     S E R V I Ç O S    E X E C U T A D O S     ") << traco
          << QStringLiteral("Item Codigo Descricao") << QStringLiteral("                    Qtde Un.  Vl.Unit    V.Total")
          << traco;
        int k = 0;
        for (const ServicoOS& s : servicos) {
            ++k;
            // Each service takes two lines. The first has the item number padded to 3 and the code
            // to 6, then the description. The second has a fixed quantity of 1 UN and the service
            // value as both unit price and total.
            l << dir(QString::number(k), 3, QStringLiteral("0")) + QLatin1Char(' ') + dir(s.codServico, 6, QStringLiteral("0"))
                     + QLatin1Char(' ') + esq(s.servico, 37);
            l << QString(14, QLatin1Char(' ')) + dir(QStringLiteral("1"), 10) + QStringLiteral("UN") + QLatin1Char(' ')
                     + dir(fiscal::formatarValor(s.valor, 3), 10) + valor(s.valor);
        }
        l << traco << totais(os.servicoSubtotal, os.servicoDesconto, os.servicoTotal) << traco;
    }
    if (!mercadorias.empty()) {
        l << QStringLiteral("  M E R C A D O R I A S    U T I L I Z A D A S  ") << traco
          << QStringLiteral("Item Codigo        Descricao") << QStringLiteral("                    Qtde Un.  Vl.Unit    Vl.Item")
          << traco;
        int k = 0;
        for (const MercadoriaOS& m : mercadorias) {
            ++k;
            l << dir(QString::number(k), 3, QStringLiteral("0")) + QLatin1Char(' ') + dir(m.codProduto, 13, QStringLiteral("0"))
                     + QLatin1Char(' ') + esq(m.produto, 30);
            l << QString(14, QLatin1Char(' ')) + dir(fiscal::formatarValor(m.qtde, 3), 10) + esq(m.unidade, 2)
                     + QLatin1Char(' ') + dir(fiscal::formatarValor(m.unitario, 3), 10) + valor(m.total);
            // The discount line appears only for a positive discount, so goods without a discount
            // take two lines.
            if (m.desconto > Decimal())
                l << QStringLiteral("              Desconto:  -") + dir(fiscal::formatarValor(m.desconto, 2), 8);
        }
        // No closing rule here, because the order totalization block below begins with its own.
        l << traco << totais(os.produtoSubtotal, os.produtoDesconto, os.produtoTotal);
    }
    l << traco << QStringLiteral("    T O T A L I Z A Ç Ã O    D A    O . S .     ") << traco
      << totais(os.subtotal, os.desconto, os.total) << traco;
    return l;
}

// Looks the number up in the local DAV table. An existing row only gets coo, cut to 6 characters.
// A new number is inserted through spDAV with an empty COO and title "OS". Returns an empty string
// on success.
QString registrarDavLocal(data::Database& local, const QString& numero, const QString& coo, const QString& codigo,
                          const QString& ecf, Decimal valor, const QDate& data)
{
    QSqlQuery q(local.handle());
    QString erro;
    // A failed count, or one that returns no row, still reports failure: it returns the error
    // text, or "DAV" when that text is empty.
    if (!executar(q, QStringLiteral("select count(*) from DAV where numero = ?"), {numero}, &erro) || !q.next())
        return erro.isEmpty() ? QStringLiteral("DAV") : erro;
    if (q.value(0).toInt() > 0) {
        QSqlQuery u(local.handle());
        if (!executar(u, QStringLiteral("update dav set coo = ? where numero = ?"), {coo.left(6), numero}, &erro))
            return erro;
        return {};
    }
    data::DavInsert d;
    d.CODIGO = codigo;
    d.ECF = ecf.left(30);
    // A new row starts without a COO, so coo fills it only when the same number is registered
    // again.
    d.COO = QString();
    d.NUMERO = numero.left(10);
    d.DATA = data;
    d.TITULO = QStringLiteral("OS");
    d.VALOR = valor;
    const data::ResultadoSP r = data::Procedimentos(local).spDAV(d);
    return r.ok() ? QString() : r.erro;
}

Resultado<std::vector<OrdemServico>> OrdensServico::listar(const QString& codigo)
{
    QSqlQuery q(servidor_.handle());
    QVariantList p;
    QString sql = ListaOrdens;
    // The code filter is added after ListaOrdens' situacao condition. A known order that is no
    // longer open therefore gives an empty list, not a failure; imprimirDav checks for this.
    if (!codigo.isEmpty()) {
        sql += QStringLiteral("and c000051.codigo = ? ");
        p << codigo;
    }
    // ORDER BY appends directly because the optional filter ends with a space.
    sql += QStringLiteral("ORDER BY c000051.CODIGO");
    if (!executar(q, sql, p))
        return Resultado<std::vector<OrdemServico>>::falha(q.lastError().text());
    std::vector<OrdemServico> lista;
    while (q.next()) {
        // Text columns are trimmed and money columns go through decimalDe. The indexes follow
        // ListaOrdens' select list.
        auto t = [&](int i) { return q.value(i).toString().trimmed(); };
        auto d = [&](int i) { return data::decimalDe(q.value(i)); };
        OrdemServico o;
        o.codigo = t(0);
        o.data = q.value(1).toDate();
        o.cliente = t(2);
        o.atendente = t(3);
        o.codCliente = t(4);
        o.codAtendente = t(5);
        o.cpf = t(6);
        o.total = d(7);
        o.subtotal = d(8);
        o.desconto = d(9);
        o.davAtual = t(10);
        o.dav = t(11);
        o.davImpresso = q.value(12).toInt();
        o.servicoSubtotal = d(13);
        o.servicoDesconto = d(14);
        o.servicoTotal = d(15);
        o.produtoSubtotal = d(16);
        o.produtoDesconto = d(17);
        o.produtoTotal = d(18);
        o.marca = t(19);
        o.modelo = t(20);
        o.serial = t(21);
        o.chassi = t(22);
        lista.push_back(o);
    }
    return Resultado<std::vector<OrdemServico>>::ok(std::move(lista));
}

// Keeps the server's item order and includes services of zero value. semProdutoLocal is the step
// that skips those.
Resultado<std::vector<ServicoOS>> OrdensServico::servicos(const QString& codigo)
{
    QSqlQuery q(servidor_.handle());
    if (!executar(q,
                  QStringLiteral("select codservico, servico, complemento, valor, aliquota from c000053 "
                                 "where codos = ? order by codigo"),
                  {codigo}))
        return Resultado<std::vector<ServicoOS>>::falha(q.lastError().text());
    std::vector<ServicoOS> lista;
    while (q.next())
        lista.push_back({q.value(0).toString().trimmed(), q.value(1).toString().trimmed(), q.value(2).toString().trimmed(),
                         data::decimalDe(q.value(3)), data::decimalDe(q.value(4))});
    return Resultado<std::vector<ServicoOS>>::ok(std::move(lista));
}

Resultado<std::vector<MercadoriaOS>> OrdensServico::mercadorias(const QString& codigo)
{
    QSqlQuery q(servidor_.handle());
    // The inner join on c000025 leaves out goods with no product row. Filtering on MovimentoOS
    // keeps out other documents' movements that share the order's number in codnota.
    if (!executar(q,
                  QStringLiteral("select orc.codproduto, prod.produto, orc.unidade, orc.cst, orc.codbarra, orc.aliquota, "
                                 "orc.qtde, orc.unitario, orc.total, orc.desconto, orc.acrescimo "
                                 "from c000032 orc, c000025 prod where orc.codproduto = prod.codigo "
                                 "and orc.codnota = ? and orc.movimento = ? order by orc.codigo"),
                  {codigo, MovimentoOS}))
        return Resultado<std::vector<MercadoriaOS>>::falha(q.lastError().text());
    std::vector<MercadoriaOS> lista;
    while (q.next()) {
        auto t = [&](int i) { return q.value(i).toString().trimmed(); };
        auto d = [&](int i) { return data::decimalDe(q.value(i)); };
        // The brace order must match MercadoriaOS's field declaration order and the select list.
        lista.push_back({t(0), t(1), t(2), t(3), t(4), d(5), d(6), d(7), d(8), d(9), d(10)});
    }
    return Resultado<std::vector<MercadoriaOS>>::ok(std::move(lista));
}

Resultado<Decimal> OrdensServico::totalServicos(const QString& codigo)
{
    QSqlQuery q(servidor_.handle());
    if (!executar(q, QStringLiteral("select sum(valor) total from c000053 where codos = ?"), {codigo}))
        return Resultado<Decimal>::falha(q.lastError().text());
    // A query that returns no row gives a zero Decimal.
    return Resultado<Decimal>::ok(q.next() ? data::decimalDe(q.value(0)) : Decimal());
}

// Checks services before goods, in list order, against the local estoque table by integer code,
// and stops at the first one missing. A code that does not parse as an integer, or a failed
// lookup, counts as missing. Services of value 0 or below are not checked.
QString OrdensServico::semProdutoLocal(const std::vector<ServicoOS>& servicos, const std::vector<MercadoriaOS>& mercadorias)
{
    auto existe = [&](const QString& codigo) {
        bool ok = false;
        const int n = codigo.toInt(&ok);
        QSqlQuery q(local_.handle());
        return ok && executar(q, QStringLiteral("select 1 from estoque where codigo = ?"), {n}) && q.next();
    };
    for (const ServicoOS& s : servicos)
        if (s.valor > Decimal() && !existe(s.codServico))
            return QStringLiteral("o serviço ") + s.codServico + QStringLiteral(" - ") + s.servico;
    for (const MercadoriaOS& m : mercadorias)
        if (!existe(m.codProduto))
            return QStringLiteral("o produto ") + m.codProduto + QStringLiteral(" - ") + m.produto;
    return {};
}

// Each round reads the DAV columns, computes davAposImpressao and updates only while all three
// columns still hold the values read. Example: if another checkout set dav_atual between the read
// and the write, no row matches, the round repeats, and the other number moves into the earlier
// list. After 20 rounds without a write it gives up with Conflito.
backoffice::ResultadoEscrita OrdensServico::registrarDav(const QString& codigo, const QString& numero)
{
    using backoffice::Falha;
    using backoffice::ResultadoEscrita;
    // A few rounds: each one reads the columns and writes only if nobody changed them since.
    for (int rodada = 0; rodada < 20; ++rodada) {
        bool mudou = false;
        const ResultadoEscrita r = escrita_.transacao([&](backoffice::PassoServidor& p) -> ResultadoEscrita {
            QString e;
            QSqlQuery q = p.consultar(
                QStringLiteral("select coalesce(dav_atual, ''), coalesce(dav, ''), coalesce(dav_impresso, 0) "
                               "from c000051 where codigo = ?"),
                {codigo}, &e);
            if (!e.isEmpty())
                return ResultadoEscrita::falhou(backoffice::classificar(e), e);
            if (!q.next())
                return ResultadoEscrita::falhou(Falha::Outra, QStringLiteral("O.S. ") + codigo
                                                                  + QStringLiteral(" não existe no servidor"));
            const EstadoDav lido{q.value(0).toString().trimmed(), q.value(1).toString().trimmed(), q.value(2).toInt()};
            const EstadoDav novo = davAposImpressao(lido, numero);
            ResultadoEscrita u = p.executar(
                QStringLiteral("update c000051 set dav_impresso = ?, dav_atual = ?, dav = ? where codigo = ? "
                               "and coalesce(dav_atual, '') = ? and coalesce(dav, '') = ? and coalesce(dav_impresso, 0) = ?"),
                {novo.davImpresso, novo.davAtual, novo.dav.left(500), codigo, lido.davAtual, lido.dav, lido.davImpresso});
            // A successful update that touched no row (or more than one) means the columns changed
            // after the read. The flag makes the loop read again instead of reporting success.
            if (u.ok() && u.linhas != 1)
                mudou = true;
            return u;
        });
        if (r.falha == Falha::Conflito)
            continue;   // the other checkout's write was in flight: read again
        // Ends the loop on any failure other than a conflict, or on a successful write of exactly
        // one row.
        if (!r.ok() || !mudou)
            return r;
    }
    return ResultadoEscrita::falhou(Falha::Conflito, QStringLiteral("O DAV da O.S. ") + codigo
                                                         + QStringLiteral(" mudou em outro caixa; tente outra vez"));
}

backoffice::ResultadoEscrita OrdensServico::cancelar(const QString& codigo)
{
    return escrita_.transacao([&](backoffice::PassoServidor& p) {
        // The ABERTA condition leaves an order that is already cancelled or closed unchanged.
        return p.executar(
            QStringLiteral("update c000051 set situacao = 'CANCELADA' where codigo = ? and situacao like 'ABERTA%'"),
            {codigo});
    });
}

} // namespace valdoria::serviceorders
