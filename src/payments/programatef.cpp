/*
 * Drives the TEF program through files in its folder. Each request is written as an INI file, the
 * program is started detached, and the reply INI is polled and deleted once it has been read.
 * SolicitacaoCpf and EsperaCpf ask for the customer's CPF and poll every 750 ms until it arrives.
 * EstornoTEF does the same for a reversal and also reads the two receipt files. TabelaCupomTef
 * keeps the CUPOM_TEF rows: a charge is inserted as awaiting with machine type 'TEF', looked up by
 * description or by id, and cancelled only while it is still awaiting.
 */
#include "programatef.h"

#include "data/consulta.h"
#include "data/database.h"
#include "platform/inifile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::payments {

QString ProgramaTEF::arquivo(const QString& nome) const
{
    return QDir(pasta_).filePath(nome);
}

void ProgramaTEF::iniciar() const
{
    // Started detached with no arguments, so it runs apart from this program. Its working
    // directory is the TEF folder, where it finds the request files.
    QProcess::startDetached(arquivo(ArquivosTEF::Programa), {}, pasta_);
}

bool SolicitacaoCpf::solicitar()
{
    IniFile ini(programa_.arquivo(ArquivosTEF::SolicitacaoCpf));
    ini.writeString(QStringLiteral("Solicitacao"), QStringLiteral("CPF"), QStringLiteral("Cpf do cliente"));
    // The program is started only after the request has been saved, so it never runs without a
    // request on disk.
    if (!ini.save())
        return false;
    programa_.iniciar();
    return true;
}

// nullopt until the reply file exists. `atual` is returned when the reply has no CPF key. The file
// is deleted after reading, so the next poll or request does not see the old reply again.
std::optional<QString> SolicitacaoCpf::lerRetorno(const QString& atual)
{
    const QString caminho = programa_.arquivo(ArquivosTEF::RetornoCpf);
    if (!QFile::exists(caminho))
        return std::nullopt;
    IniFile ini(caminho);
    const QString cpf = ini.readString(QStringLiteral("RetornoCpf"), QStringLiteral("CPF"), atual);
    QFile::remove(caminho);
    return cpf;
}

EsperaCpf::EsperaCpf(SolicitacaoCpf solicitacao, QObject* parent)
    : QObject(parent), solicitacao_(std::move(solicitacao))
{
    // The timer is only configured here; iniciar starts it after the request has been written.
    timer_.setInterval(750);
    connect(&timer_, &QTimer::timeout, this, &EsperaCpf::verificar);
}

bool EsperaCpf::iniciar()
{
    if (!solicitacao_.solicitar())
        return false;
    timer_.start();
    return true;
}

void EsperaCpf::verificar()
{
    if (auto cpf = solicitacao_.lerRetorno(atual_)) {
        // Stopped on the first reply, so cpfRecebido is emitted once per iniciar.
        timer_.stop();
        emit cpfRecebido(*cpf);
    }
}

namespace {

// Columns are read by name, so their order in ColunasCobranca does not matter. The last four text
// columns are trimmed.
CobrancaTEF lerCobranca(const QSqlQuery& q)
{
    CobrancaTEF c;
    c.id = q.value(QStringLiteral("ID")).toInt();
    c.descricao = q.value(QStringLiteral("DESCRICAO")).toString();
    c.valor = data::decimalDe(q.value(QStringLiteral("VALOR")));
    c.formaPgto = q.value(QStringLiteral("FORMA_PGTO")).toString();
    c.status = q.value(QStringLiteral("STATUS")).toString();
    c.dataHora = q.value(QStringLiteral("DATA_HORA_TRANSACAO")).toDateTime();
    c.nsu = q.value(QStringLiteral("NSU")).toString();
    c.codAutorizacao = q.value(QStringLiteral("COD_AUTORIZACAO")).toString();
    c.bandeira = q.value(QStringLiteral("BANDEIRA")).toString();
    c.rede = q.value(QStringLiteral("REDE")).toString();
    c.ref = q.value(QStringLiteral("REF")).toString();
    c.motivoErro = q.value(QStringLiteral("MOTIVO_ERRO")).toString();
    c.comprovanteCliente = q.value(QStringLiteral("COMPROVANTE_CLI")).toString();
    c.comprovanteEstabelecimento = q.value(QStringLiteral("COMPROVANTE_ESTAB")).toString();
    c.condicao = q.value(QStringLiteral("CONDICAO_PAGAMENTO")).toString().trimmed();
    c.cnpjCredenciadora = q.value(QStringLiteral("CNPJ_CREDENCIADORA")).toString().trimmed();
    c.tipoMaquininha = q.value(QStringLiteral("TIPO_MAQUININHA")).toString().trimmed();
    c.numeroCupom = q.value(QStringLiteral("NUMERO_CUPOM")).toString().trimmed();
    return c;
}

// The trailing space lets the "where" clause be appended directly.
const QString ColunasCobranca = QStringLiteral(
    "select ID, DESCRICAO, VALOR, FORMA_PGTO, STATUS, DATA_HORA_TRANSACAO, NSU, COD_AUTORIZACAO, BANDEIRA, "
    "REDE, REF, MOTIVO_ERRO, COMPROVANTE_CLI, COMPROVANTE_ESTAB, CONDICAO_PAGAMENTO, CNPJ_CREDENCIADORA, "
    "TIPO_MAQUININHA, NUMERO_CUPOM from CUPOM_TEF ");

} // namespace

bool TabelaCupomTef::registrar(const QString& descricao, Decimal valor, const QString& formaPgto,
                               const QDateTime& quando)
{
    QSqlQuery q(db_.handle());
    q.prepare(QStringLiteral("insert into CUPOM_TEF (DESCRICAO, VALOR, FORMA_PGTO, STATUS, TIPO_MAQUININHA, "
                             "DATA_HORA_TRANSACAO) values (?, ?, ?, ?, 'TEF', ?)"));
    q.addBindValue(descricao);
    // VALOR is bound as text with four decimals, so the exact decimal reaches the database without
    // passing through a double.
    q.addBindValue(valor.toString(4));
    q.addBindValue(formaPgto);
    q.addBindValue(StatusTEF::Aguardando);
    q.addBindValue(quando);
    if (!q.exec()) {
        erro_ = q.lastError().text();
        return false;
    }
    return true;
}

std::optional<CobrancaTEF> TabelaCupomTef::porDescricao(const QString& descricao)
{
    QSqlQuery q(db_.handle());
    // When several rows share the description, the newest ID wins. nullopt covers both a failed
    // query and no matching row.
    q.prepare(ColunasCobranca + QStringLiteral("where DESCRICAO = ? order by ID desc"));
    q.addBindValue(descricao);
    if (!q.exec()) {
        erro_ = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return lerCobranca(q);
}

std::optional<CobrancaTEF> TabelaCupomTef::porId(int id)
{
    // erro_ is cleared first, so after a nullopt an empty erro_ means no such row and a filled one
    // means the query failed.
    erro_.clear();
    QSqlQuery q(db_.handle());
    q.prepare(ColunasCobranca + QStringLiteral("where ID = ?"));
    q.addBindValue(id);
    if (!q.exec()) {
        erro_ = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return lerCobranca(q);
}

bool TabelaCupomTef::cancelar(const QString& descricao)
{
    QSqlQuery q(db_.handle());
    // Only rows still awaiting change, so an approved or already cancelled charge is left as it
    // is. The method returns true only when at least one row changed, which makes a failure and
    // "nothing to cancel" both false.
    q.prepare(QStringLiteral("update CUPOM_TEF set STATUS = ? where DESCRICAO = ? and STATUS = ?"));
    q.addBindValue(StatusTEF::Cancelado);
    q.addBindValue(descricao);
    q.addBindValue(StatusTEF::Aguardando);
    if (!q.exec()) {
        erro_ = q.lastError().text();
        return false;
    }
    return q.numRowsAffected() > 0;
}

bool EstornoTEF::solicitar(const SolicitacaoEstorno& p)
{
    // The old reply is deleted before the request is written, so a reply from an earlier reversal
    // is not taken for this one.
    QFile::remove(programa_.arquivo(ArquivosTEF::RetornoCancelamento));
    IniFile ini(programa_.arquivo(ArquivosTEF::SolicitacaoCancelamento));
    const QString secao = QStringLiteral("DadosCancelamentoTransacao");
    ini.writeString(secao, QStringLiteral("Nsu"), p.nsu);
    ini.writeString(secao, QStringLiteral("CodAutTransacao"), p.codAutorizacao);
    ini.writeString(secao, QStringLiteral("ValorTransacao"), p.valor);
    ini.writeString(secao, QStringLiteral("DataHoraTransacao"), p.dataHora);
    ini.writeString(secao, QStringLiteral("Rede"), p.rede);
    ini.writeString(secao, QStringLiteral("Ref"), p.ref);
    if (!ini.save())
        return false;
    programa_.iniciar();
    return true;
}

std::optional<RetornoEstorno> EstornoTEF::lerRetorno()
{
    const QString caminho = programa_.arquivo(ArquivosTEF::RetornoCancelamento);
    if (!QFile::exists(caminho))
        return std::nullopt;
    IniFile ini(caminho);
    const QString secao = QStringLiteral("RetornoDadosCancelamentoTef");
    RetornoEstorno r;
    // sucesso is true only for exactly "Sucesso"; a missing key counts as failure.
    r.sucesso = ini.readString(secao, QStringLiteral("Status")) == QLatin1String("Sucesso");
    r.nsuCancelada = ini.readString(secao, QStringLiteral("NSUTransacaoCancelada"));
    // Each receipt is read whole as UTF-8, and a missing file gives empty text. The receipt files
    // are left in place; only the reply is deleted.
    const auto ler = [this](const QString& nome) {
        QFile f(programa_.arquivo(nome));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    r.comprovanteCliente = ler(ArquivosTEF::ComprovanteCliente);
    r.comprovanteEstabelecimento = ler(ArquivosTEF::ComprovanteEstabelecimento);
    QFile::remove(caminho);
    return r;
}

} // namespace valdoria::payments
