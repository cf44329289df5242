/*
 * Plays the payment-terminal side for the checkout: it consumes CPF and cancellation request files
 * at the paths ProgramaTEF gives, and settles the charges waiting in CUPOM_TEF through
 * TabelaCupomTef. conectar has to run before atender for the table to be served; if it fails, db_
 * stays empty and only files are answered. Every atender pass checks all three kinds, and each
 * answer follows Ajustes::resposta. sequencia_ lives across passes so that NSUs made in the same
 * second still differ.
 */
#include "simulador.h"

#include "data/firebird.h"
#include "data/modulo.h"
#include "platform/inifile.h"

#include <QDir>
#include <QFile>

namespace valdoria::tef {

using payments::ArquivosTEF::ComprovanteCliente;
using payments::ArquivosTEF::ComprovanteEstabelecimento;

// The text is trimmed and upper-cased first, so " recusar " matches; TIMEOUT is another word for
// SemResposta, and anything else gives nullopt.
std::optional<Ajustes::Resposta> Ajustes::respostaDe(const QString& texto)
{
    const QString t = texto.trimmed().toUpper();
    if (t == QLatin1String("APROVAR"))
        return Resposta::Aprovar;
    if (t == QLatin1String("RECUSAR"))
        return Resposta::Recusar;
    if (t == QLatin1String("SEM_RESPOSTA") || t == QLatin1String("TIMEOUT"))
        return Resposta::SemResposta;
    return std::nullopt;
}

Simulador::Simulador(QString pasta, Ajustes ajustes) : programa_(std::move(pasta)), ajustes_(std::move(ajustes)) {}

// Returns an empty string on success or the reason otherwise; on an open error db_ is reset so
// atenderCobrancas skips the table.
QString Simulador::conectar()
{
    const IniFile ini(programa_.arquivo(QStringLiteral("ValdoriaPDV.ini")));
    const auto banco = data::ConfiguracaoBanco::ler(ini);
    if (banco.local.isEmpty())
        return QStringLiteral("sem banco local");
    data::FirebirdRoot::use(programa_.arquivo(QStringLiteral("firebird")));
    db_ = std::make_unique<data::Database>(QStringLiteral("tef"));
    const QString erro = db_->open(banco.conexaoLocal());
    if (!erro.isEmpty())
        db_.reset();
    return erro;
}

bool Simulador::atender()
{
    // Each call sits left of ||, so all three always run in every pass; written the other way
    // round, a true result would skip the rest.
    bool algo = atenderCpf();
    algo = atenderEstorno() || algo;
    algo = atenderCobrancas() || algo;
    return algo;
}

bool Simulador::atenderCpf()
{
    const QString pedido = programa_.arquivo(payments::ArquivosTEF::SolicitacaoCpf);
    if (!QFile::exists(pedido))
        return false;
    // The request is deleted before any answer, so it is served once; under SemResposta it is just
    // swallowed, yet still counts as handled and restarts the idle time.
    QFile::remove(pedido);
    if (ajustes_.resposta == Ajustes::Resposta::SemResposta)
        return true;
    IniFile retorno(programa_.arquivo(payments::ArquivosTEF::RetornoCpf) + QStringLiteral(".tmp"));
    if (!ajustes_.cpf.isEmpty())
        retorno.writeString(QStringLiteral("RetornoCpf"), QStringLiteral("CPF"), ajustes_.cpf);
    else
        retorno.writeString(QStringLiteral("RetornoCpf"), QStringLiteral("Status"), QStringLiteral("SemCpf"));
    // The checkout polls for the answer file: it must appear complete, so it is renamed into place.
    retorno.save();
    QFile::rename(retorno.path(), programa_.arquivo(payments::ArquivosTEF::RetornoCpf));
    return true;
}

bool Simulador::atenderEstorno()
{
    const QString pedido = programa_.arquivo(payments::ArquivosTEF::SolicitacaoCancelamento);
    if (!QFile::exists(pedido))
        return false;
    // Nsu and ValorTransacao are read while the request file still exists.
    const IniFile ini(pedido);
    const QString nsu = ini.readString(QStringLiteral("DadosCancelamentoTransacao"), QStringLiteral("Nsu"));
    const QString valor = ini.readString(QStringLiteral("DadosCancelamentoTransacao"), QStringLiteral("ValorTransacao"));
    QFile::remove(pedido);
    if (ajustes_.resposta == Ajustes::Resposta::SemResposta)
        return true;
    const bool aprova = ajustes_.resposta == Ajustes::Resposta::Aprovar;
    // Receipts are written only on approval, straight into place without the temporary-file step
    // the answer uses.
    if (aprova) {
        for (const auto& [nome, via] : {std::pair{ComprovanteCliente, QStringLiteral("VIA CLIENTE")},
                                        std::pair{ComprovanteEstabelecimento, QStringLiteral("VIA ESTABELECIMENTO")}}) {
            QFile f(programa_.arquivo(nome));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(QStringLiteral("CANCELAMENTO DE VENDA\n%1\nNSU CANCELADO: %2\nVALOR: %3\n")
                            .arg(via, nsu, valor).toUtf8());
        }
    }
    // A refusal answers Status Erro with an empty NSUTransacaoCancelada.
    IniFile retorno(programa_.arquivo(payments::ArquivosTEF::RetornoCancelamento) + QStringLiteral(".tmp"));
    retorno.writeString(QStringLiteral("RetornoDadosCancelamentoTef"), QStringLiteral("Status"),
                        aprova ? QStringLiteral("Sucesso") : QStringLiteral("Erro"));
    retorno.writeString(QStringLiteral("RetornoDadosCancelamentoTef"), QStringLiteral("NSUTransacaoCancelada"),
                        aprova ? nsu : QString());
    retorno.save();
    QFile::rename(retorno.path(), programa_.arquivo(payments::ArquivosTEF::RetornoCancelamento));
    return true;
}

bool Simulador::atenderCobrancas()
{
    // Unlike the files, table rows are left waiting under SemResposta, and this step reports
    // nothing handled.
    if (!db_ || ajustes_.resposta == Ajustes::Resposta::SemResposta)
        return false;
    payments::TabelaCupomTef tabela(*db_);
    const auto pendentes = tabela.aguardando();
    for (const payments::CobrancaTEF& c : pendentes) {
        if (ajustes_.resposta == Ajustes::Resposta::Recusar) {
            tabela.recusar(c.id, QStringLiteral("TRANSACAO NEGADA PELO SIMULADOR"));
            continue;
        }
        payments::CobrancaTEF r = c;
        const QDateTime agora = QDateTime::currentDateTime();
        // The NSU is the time plus the counter padded to three digits: at 14:03:07 with sequencia_
        // becoming 5 it is 140307005; from 1000 on, the counter adds a fourth digit.
        r.nsu = agora.toString(QStringLiteral("hhmmss")) + QString::number(++sequencia_).rightJustified(3, QLatin1Char('0'));
        // For a non-negative id this stays six digits, 100000 to 999999; id 3 gives 3*7919 =
        // 23757, so 123757.
        r.codAutorizacao = QString::number(100000 + (c.id * 7919) % 900000);
        // Forms containing DEB or DÉB in any case are taken as debit and branded MASTERCARD, all
        // others VISA.
        const bool debito = c.formaPgto.contains(QLatin1String("DEB"), Qt::CaseInsensitive)
            || c.formaPgto.contains(QStringLiteral("DÉB"), Qt::CaseInsensitive);
        r.bandeira = debito ? QStringLiteral("MASTERCARD") : QStringLiteral("VISA");
        r.rede = QStringLiteral("SIMULADOR");
        r.ref = c.descricao;
        r.dataHora = agora;
        const QString corpo = QStringLiteral("%1\nVALOR: %2\nNSU: %3 AUT: %4\n%5\n")
                                  .arg(r.bandeira, c.valor.toBrazilian(2), r.nsu, r.codAutorizacao,
                                       agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
        r.comprovanteCliente = QStringLiteral("VIA CLIENTE\n") + corpo;
        r.comprovanteEstabelecimento = QStringLiteral("VIA ESTABELECIMENTO\n") + corpo;
        tabela.aprovar(r);
    }
    // True whenever any row was waiting, refused ones included, which restarts the caller's idle
    // deadline.
    return !pendentes.empty();
}

} // namespace valdoria::tef
