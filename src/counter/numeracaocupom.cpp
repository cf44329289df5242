/*
 * Finds a free non-fiscal coupon number: it reads the counter, tests the resulting coupon code
 * against CUPOM, and advances the counter until a number is unused, giving up after 1000 tries or
 * when the counter cannot move.
 */
#include "counter/numeracaocupom.h"

#include "data/modulo.h"
#include "fiscal/numeracao.h"
#include "platform/prompts.h"

#include <QSqlQuery>

namespace valdoria::counter {

namespace {

bool numeroUsado(data::Database& db, const QString& codigoCupom)
{
    QSqlQuery q(db.handle());
    // The coupon counts as used when its code exists or any code starts with it plus "CANC"; a
    // query that fails to run counts as unused.
    q.prepare(QStringLiteral("select first 1 1 from CUPOM where CODIGO = ? or CODIGO starting with ?"));
    q.addBindValue(codigoCupom);
    q.addBindValue(codigoCupom + QStringLiteral("CANC"));
    return q.exec() && q.next();
}

} // namespace

std::optional<NumeroNaoFiscal> numeroNaoFiscalLivre(ServicosVenda& s, const fiscal::OrigemCodigo& origem)
{
    for (int tentativa = 0; tentativa < 1000; ++tentativa) {
        NumeroNaoFiscal n;
        n.documento = s.numeracao.lerNumeroNaoFiscal();
        // The eight characters after the first, plus "N": "000000012" gives "00000012N".
        n.cupom = n.documento.mid(1, 8) + QLatin1Char('N');
        if (!numeroUsado(s.modulo.conexao(), fiscal::codigoCupom(origem, n.cupom)))
            return n;
        QString erro;
        if (!s.numeracao.incrementarNumeroNaoFiscal(&erro)) {
            s.prompts.message(QStringLiteral("Não foi possível avançar a numeração não fiscal!\r\n") + erro,
                              QStringLiteral("Erro"), PromptIcon::Error);
            return std::nullopt;
        }
    }
    s.prompts.message(QStringLiteral("Não foi encontrado número não fiscal livre!"), QStringLiteral("Erro"),
                      PromptIcon::Error);
    return std::nullopt;
}

} // namespace valdoria::counter
