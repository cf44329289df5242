/*
 * Reads and writes the fuelling tables of the local database through data::executar and the
 * data::Procedimentos stored procedures. Nozzle rows and pending fuellings (situacao 0) are read
 * into Bico and Abastecimento values. capturar stores a controller fuelling together with its
 * nozzle meter posting inside one data::Transaction, and commits only after both procedures
 * succeed. abrirDia seeds one meter row per nozzle for a day. The manual and calibration methods
 * change only rows still pending, and they report success by the count of affected rows.
 */
#include "fuel/abastecimentos.h"

#include "data/consulta.h"
#include "data/database.h"
#include "data/procedimentos.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::fuel {

namespace {

using data::executar;

QVariant v(Decimal d) { return d.toDouble(); }

// Maps one row of the pending selection by column name. Text columns are trimmed and numeric ones
// go through data::decimalDe, so the query must expose every column named here, including PRODUTO
// from the join alias.
Abastecimento abastecimentoDe(const QSqlQuery& q)
{
    Abastecimento a;
    auto t = [&](const char* c) { return q.value(QLatin1String(c)).toString().trimmed(); };
    a.codigo = q.value(QStringLiteral("CODIGO")).toInt();
    a.data = q.value(QStringLiteral("DATA")).toDate();
    a.hora = t("HORA");
    a.bomba = t("BOMBA");
    a.bico = t("BICO");
    a.produto = t("PRODUTO");
    a.tanque = t("TANQUE");
    a.numero = t("NUMERO_ABASTECIMENTO");
    a.codProduto = q.value(QStringLiteral("COD_PRODUTO")).toInt();
    a.qtde = data::decimalDe(q.value(QStringLiteral("QTDE")));
    a.unitario = data::decimalDe(q.value(QStringLiteral("UNITARIO")));
    a.total = data::decimalDe(q.value(QStringLiteral("TOTAL")));
    a.ei = data::decimalDe(q.value(QStringLiteral("EI")));
    a.ef = data::decimalDe(q.value(QStringLiteral("EF")));
    return a;
}

// Situacao 0 marks a fuelling still pending; marcarAfericao moves it to 1. The inner join with
// estoque leaves out fuellings whose product code has no stock row. The text ends in a space so
// callers can append "order by" or "and" clauses directly.
const QString SelecaoPendentes = QStringLiteral(
    "select posto_abastecimento.*, estoque.nome produto from posto_abastecimento, estoque "
    "where posto_abastecimento.cod_produto = estoque.codigo and posto_abastecimento.situacao = 0 ");

} // namespace

// A failed query yields an empty list and the error is dropped. The left outer join keeps nozzles
// whose product is missing, with an empty name and a default price.
std::vector<Bico> Abastecimentos::bicos()
{
    std::vector<Bico> lista;
    QSqlQuery q(db_.handle());
    if (!executar(q, QStringLiteral("select posto_bico.*, e.NOME, e.PRECO_VENDA from posto_bico "
                                    "LEFT OUTER JOIN ESTOQUE e ON e.CODIGO = posto_bico.COD_PRODUTO "
                                    "order by bomba, bico"),
                  {}, nullptr))
        return lista;
    while (q.next()) {
        Bico b;
        b.codigo = q.value(QStringLiteral("CODIGO")).toInt();
        b.tanque = q.value(QStringLiteral("TANQUE")).toString().trimmed();
        b.bomba = q.value(QStringLiteral("BOMBA")).toString().trimmed();
        b.bico = q.value(QStringLiteral("BICO")).toString().trimmed();
        b.posicao = q.value(QStringLiteral("POSICAO")).toInt();
        b.codProduto = q.value(QStringLiteral("COD_PRODUTO")).toInt();
        b.produto = q.value(QStringLiteral("NOME")).toString().trimmed();
        b.precoSistema = data::decimalDe(q.value(QStringLiteral("PRECO_VENDA")));
        lista.push_back(b);
    }
    return lista;
}

std::vector<Abastecimento> Abastecimentos::pendentes()
{
    std::vector<Abastecimento> lista;
    QSqlQuery q(db_.handle());
    // Rows come back in ascending code order; a failed query gives an empty list.
    if (executar(q, SelecaoPendentes + QStringLiteral("order by posto_abastecimento.codigo"), {}, nullptr))
        while (q.next())
            lista.push_back(abastecimentoDe(q));
    return lista;
}

// Returns nullopt when the code is unknown, no longer pending, or the query fails.
std::optional<Abastecimento> Abastecimentos::pendente(int codigo)
{
    QSqlQuery q(db_.handle());
    if (executar(q, SelecaoPendentes + QStringLiteral("and posto_abastecimento.codigo = ?"), {codigo}, nullptr)
        && q.next())
        return abastecimentoDe(q);
    return std::nullopt;
}

ResultadoCaptura Abastecimentos::capturar(const AbastecimentoLido& a)
{
    ResultadoCaptura r;
    data::Transaction t(db_);
    if (!t.active()) {
        r.erro = t.error();
        return r;
    }
    QSqlQuery q(db_.handle());
    // A zero totalizer means the controller sent none, so the duplicate test falls back to nozzle,
    // date, number and volume. Example: encerrante 1250.300 on nozzle "01" matches any stored row
    // of that nozzle with ef 1250.300.
    const bool comEncerrante = !a.encerrante.isZero();
    const bool consultou = comEncerrante
        ? executar(q, QStringLiteral("select codigo from posto_abastecimento where bico = ? and ef = ?"),
                   {a.bico, v(a.encerrante)}, &r.erro)
        : executar(q, QStringLiteral("select codigo from posto_abastecimento where bico = ? and data = ? "
                                     "and numero_abastecimento = ? and qtde = ?"),
                   {a.bico, a.data, a.numero, v(a.volume)}, &r.erro);
    if (!consultou)
        return r;
    // An existing row makes this a duplicate. Its code is returned so the caller can still
    // acknowledge the fuelling without storing it twice.
    if (q.next()) {
        r.situacao = Captura::Duplicado;
        r.codigo = q.value(0).toInt();
        return r;
    }
    // Because of the join with estoque, a nozzle registered with a product missing from stock is
    // reported as unknown, just like an unregistered one.
    if (!executar(q, QStringLiteral("select posto_bico.codigo, posto_bico.tanque, posto_bico.bomba, "
                                    "posto_bico.cod_produto from posto_bico, estoque "
                                    "where posto_bico.cod_produto = estoque.codigo and posto_bico.bico = ?"),
                  {a.bico}, &r.erro))
        return r;
    if (!q.next()) {
        r.situacao = Captura::BicoDesconhecido;
        r.erro = QStringLiteral("Bico %1 não cadastrado").arg(a.bico);
        return r;
    }
    // From here q stays positioned on the nozzle row. Columns 1, 2 and 3 (tank, pump, product) are
    // read below, and no statement in between re-executes q.
    const int codigoBico = q.value(0).toInt();
    data::Procedimentos sp(db_);
    data::BicoMovimento m;
    m.COD_BICO = codigoBico;
    m.DATA = a.data;
    m.EF = a.encerrante;
    m.VOLUME = a.volume;
    // The meter posting goes first. If it fails, the function returns before the commit, so
    // neither the posting nor the fuelling is committed.
    if (auto rm = sp.st_bico_movimento(m); !rm.ok()) {
        r.erro = rm.erro;
        return r;
    }
    const auto codigo = sp.St_Abastecimento_codigo(&r.erro);
    if (!codigo)
        return r;
    data::AbastecimentoInsert i;
    i.CODIGO = int(*codigo);
    i.BOMBA = q.value(2).toString().trimmed();
    i.BICO = a.bico;
    i.DATA = a.data;
    i.HORA = a.hora.toString(QStringLiteral("HH:mm"));
    i.COD_PRODUTO = q.value(3).toInt();
    i.QTDE = a.volume;
    i.UNITARIO = a.unitario;
    i.TOTAL = a.total;
    // The initial reading is derived: encerrante 1250.300 with volume 20.000 gives EI 1230.300.
    i.EI = a.encerrante - a.volume;
    i.EF = a.encerrante;
    i.SITUACAO = 0;
    i.TANQUE = q.value(1).toString().trimmed();
    i.NUMERO_ABASTECIMENTO = a.numero;
    if (auto ri = sp.St_Abastecimento(i); !ri.ok()) {
        r.erro = ri.erro;
        return r;
    }
    // Until this commit succeeds, situacao stays Falha and the caller does not acknowledge the
    // fuelling.
    if (!t.commit()) {
        r.erro = t.error();
        return r;
    }
    r.situacao = Captura::Gravado;
    r.codigo = i.CODIGO;
    return r;
}

bool Abastecimentos::abrirDia(QDate dia, QString* erro)
{
    data::Transaction t(db_);
    if (!t.active()) {
        if (erro)
            *erro = t.error();
        return false;
    }
    QSqlQuery q(db_.handle());
    if (!executar(q, QStringLiteral("select codigo from posto_bico order by codigo"), {}, erro))
        return false;
    std::vector<int> codigos;
    while (q.next())
        codigos.push_back(q.value(0).toInt());
    // The codes are collected first because q is reused for the per-nozzle statements, which would
    // discard the nozzle result set.
    for (int bico : codigos) {
        if (!executar(q, QStringLiteral("select count(*) from posto_bico_movimento where cod_bico = ? and data = ?"),
                      {bico, dia}, erro)
            || !q.next())
            return false;
        // A nozzle that already has a row for the day is left as is, so calling this again on the
        // same day inserts nothing new.
        if (q.value(0).toInt() > 0)
            continue;
        // This nozzle's own latest reading before the day, whatever the other nozzles did.
        if (!executar(q, QStringLiteral("select first 1 ef from posto_bico_movimento where cod_bico = ? and data < ? "
                                        "order by data desc, codigo desc"),
                      {bico, dia}, erro))
            return false;
        // Without an earlier reading, the day opens from a default Decimal. The new row starts
        // with EI equal to EF and zero volume.
        const Decimal ultimo = q.next() ? data::decimalDe(q.value(0)) : Decimal();
        if (!executar(q, QStringLiteral("insert into posto_bico_movimento (cod_bico, EI, EF, VOLUME, DATA) "
                                        "values (?, ?, ?, 0, ?)"),
                      {bico, v(ultimo), v(ultimo), dia}, erro))
            return false;
    }
    // Every early return above skips this commit, so a single failing nozzle leaves the whole day
    // uncommitted.
    if (!t.commit()) {
        if (erro)
            *erro = t.error();
        return false;
    }
    return true;
}

bool Abastecimentos::marcarAfericao(int codigo, QString* erro)
{
    QSqlQuery q(db_.handle());
    if (!executar(q, QStringLiteral("update posto_abastecimento set situacao = 1, NUMERO_ABASTECIMENTO = 'AFERIC' "
                                    "where codigo = ? and situacao = 0"),
                  {codigo}, erro))
        return false;
    // Only a pending row counts. An unknown or already processed code returns false with erro
    // untouched, which lets the panel tell it apart from a database error.
    return q.numRowsAffected() == 1;
}

// Runs without a transaction: the code is drawn from St_Abastecimento_codigo, then the row is
// written by St_Abastecimento. Text fields are cut to at most five characters (pump, nozzle) or
// ten (time), the tank is fixed to "1", and EI and EF keep their defaults.
std::optional<int> Abastecimentos::incluirManual(const AbastecimentoManual& m, QString* erro)
{
    data::Procedimentos sp(db_);
    const auto codigo = sp.St_Abastecimento_codigo(erro);
    if (!codigo)
        return std::nullopt;
    data::AbastecimentoInsert i;
    i.CODIGO = int(*codigo);
    i.BOMBA = m.bomba.left(5);
    i.BICO = m.bico.left(5);
    i.DATA = m.data;
    i.HORA = m.hora.left(10);
    i.COD_PRODUTO = m.codProduto;
    i.QTDE = m.qtde;
    i.UNITARIO = m.unitario;
    i.TOTAL = m.total;
    i.SITUACAO = 0;
    i.TANQUE = QStringLiteral("1");
    i.NUMERO_ABASTECIMENTO = QStringLiteral("MANUAL");
    if (auto r = sp.St_Abastecimento(i); !r.ok()) {
        if (erro)
            *erro = r.erro;
        return std::nullopt;
    }
    return i.CODIGO;
}

// The filter restricts changes to pending rows marked MANUAL; any other code affects no rows and
// returns false with erro unchanged. Fields are cut to the same lengths as in incluirManual.
bool Abastecimentos::alterarManual(int codigo, const AbastecimentoManual& m, QString* erro)
{
    QSqlQuery q(db_.handle());
    if (!executar(q, QStringLiteral("update posto_abastecimento set data = ?, hora = ?, bomba = ?, bico = ?, "
                                    "cod_produto = ?, qtde = ?, unitario = ?, total = ? "
                                    "where codigo = ? and situacao = 0 and numero_abastecimento = 'MANUAL'"),
                  {m.data, m.hora.left(10), m.bomba.left(5), m.bico.left(5), m.codProduto, v(m.qtde),
                   v(m.unitario), v(m.total), codigo},
                  erro))
        return false;
    return q.numRowsAffected() == 1;
}

// Uses the same filter as alterarManual, so a row already processed or not marked MANUAL is not
// deleted here. True means exactly one row went.
bool Abastecimentos::excluirManual(int codigo, QString* erro)
{
    QSqlQuery q(db_.handle());
    if (!executar(q, QStringLiteral("delete from posto_abastecimento where codigo = ? and situacao = 0 "
                                    "and numero_abastecimento = 'MANUAL'"),
                  {codigo}, erro))
        return false;
    return q.numRowsAffected() == 1;
}

} // namespace valdoria::fuel
