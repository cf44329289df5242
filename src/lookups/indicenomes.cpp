#include "indicenomes.h"

#include "data/database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <array>
#include <cstring>

namespace valdoria::lookups {

namespace {

std::string chaveLenta(const QString& nome)
{
    // Upper case first, letter by letter as the database does ("ß" stays one letter), then the
    // accents come off the decomposed letters.
    QString maiusculo;
    maiusculo.reserve(nome.size());
    for (char32_t c : nome.toUcs4()) {
        const char32_t m = QChar::toUpper(c);
        if (QChar::requiresSurrogates(m)) {
            maiusculo.append(QChar(QChar::highSurrogate(m)));
            maiusculo.append(QChar(QChar::lowSurrogate(m)));
        } else {
            maiusculo.append(QChar(char16_t(m)));
        }
    }
    const QString decomposto = maiusculo.normalized(QString::NormalizationForm_D);
    QString semAcentos;
    semAcentos.reserve(decomposto.size());
    for (QChar c : decomposto)
        if (c.category() != QChar::Mark_NonSpacing)
            semAcentos.append(c);
    return semAcentos.normalized(QString::NormalizationForm_C).toUtf8().toStdString();
}

// The key of every Latin letter, worked out once: names are nearly always made of them, and
// reading the catalogue's names again must not normalise a hundred thousand strings.
constexpr char16_t FimLatino = 0x250;

const std::array<std::string, FimLatino>& chavesLatinas()
{
    static const std::array<std::string, FimLatino> tabela = [] {
        std::array<std::string, FimLatino> t;
        for (char16_t c = 0; c < FimLatino; ++c)
            t[c] = chaveLenta(QString(QChar(c)));
        return t;
    }();
    return tabela;
}

} // namespace

std::string chaveNome(const QString& nome)
{
    const bool latino = std::all_of(nome.cbegin(), nome.cend(), [](QChar c) { return c.unicode() < FimLatino; });
    if (!latino)
        return chaveLenta(nome);
    const auto& tabela = chavesLatinas();
    std::string chave;
    chave.reserve(std::size_t(nome.size()) + 8);
    for (QChar c : nome)
        chave += tabela[c.unicode()];
    return chave;
}

namespace {

// Length of the UTF-8 character that starts with this byte.
std::size_t tamanhoCaractere(unsigned char c)
{
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    return 4;
}

// Where `segmento` ("_" standing for any one character) first matches `texto` at or after `de`,
// and where that match ends.
std::optional<std::pair<std::size_t, std::size_t>> acharComCuringa(std::string_view texto, std::size_t de,
                                                                   std::string_view segmento)
{
    for (std::size_t inicio = de;;) {
        std::size_t t = inicio;
        std::size_t s = 0;
        while (s < segmento.size() && t < texto.size()) {
            if (segmento[s] == '_') {
                t += tamanhoCaractere(texto[t]);
                ++s;
            } else if (segmento[s] == texto[t]) {
                ++t;
                ++s;
            } else {
                break;
            }
        }
        if (s == segmento.size())
            return std::make_pair(inicio, std::min(t, texto.size()));
        if (inicio >= texto.size())
            break;
        inicio += tamanhoCaractere(texto[inicio]);
    }
    return std::nullopt;
}

} // namespace

void IndiceNomes::limpar()
{
    nomes_.clear();
    inicios_.clear();
    codigos_.clear();
    temNome_.clear();
    posicoes_.clear();
}

void IndiceNomes::acrescentar(int codigo, const std::optional<QString>& nome)
{
    posicoes_[codigo] = int(codigos_.size());
    codigos_.push_back(codigo);
    temNome_.push_back(nome.has_value());
    inicios_.push_back(nomes_.size());
    if (nome) {
        std::string chave = chaveNome(*nome);
        // A NUL inside a name would end it early in the buffer; nothing typed can match it.
        std::replace(chave.begin(), chave.end(), '\0', '\x01');
        nomes_ += chave;
    }
    nomes_ += '\0';
}

std::optional<int> IndiceNomes::posicao(int codigo) const
{
    const auto i = posicoes_.find(codigo);
    if (i == posicoes_.end())
        return std::nullopt;
    return i->second;
}

std::string_view IndiceNomes::nome(int posicao) const
{
    const std::size_t inicio = inicios_[std::size_t(posicao)];
    const std::size_t fim = std::size_t(posicao) + 1 < inicios_.size() ? inicios_[std::size_t(posicao) + 1] - 1
                                                                        : nomes_.size() - 1;
    return std::string_view(nomes_).substr(inicio, fim - inicio);
}

// Whether segments[primeiro..] match, in order, within nomes_[de, ate). Taking the leftmost match
// of each segment never loses a match of the ones after it.
bool IndiceNomes::restoCasa(const std::vector<Segmento>& segmentos, std::size_t primeiro, std::size_t de,
                            std::size_t ate) const
{
    const std::string_view nome = std::string_view(nomes_).substr(0, ate);
    for (std::size_t i = primeiro; i < segmentos.size(); ++i) {
        const Segmento& s = segmentos[i];
        if (s.curinga) {
            const auto achado = acharComCuringa(nome, de, s.texto);
            if (!achado)
                return false;
            de = achado->second;
        } else {
            const std::size_t achado = nome.find(s.texto, de);
            if (achado == std::string_view::npos)
                return false;
            de = achado + s.texto.size();
        }
    }
    return true;
}

std::vector<int> IndiceNomes::procurar(const QString& texto) const
{
    std::vector<Segmento> segmentos;
    const std::string padrao = chaveNome(texto);
    std::size_t de = 0;
    while (de <= padrao.size()) {
        std::size_t ate = padrao.find('%', de);
        if (ate == std::string::npos)
            ate = padrao.size();
        if (ate > de) {
            Segmento s{padrao.substr(de, ate - de)};
            s.curinga = s.texto.find('_') != std::string::npos;
            segmentos.push_back(std::move(s));
        }
        de = ate + 1;
    }

    std::vector<int> achados;
    const int total = tamanho();
    if (segmentos.empty() || segmentos.front().curinga) {
        // Nothing fixed to look for first: every name is tried on its own.
        for (int p = 0; p < total; ++p)
            if (temNome_[std::size_t(p)]) {
                const std::size_t inicio = inicios_[std::size_t(p)];
                if (restoCasa(segmentos, 0, inicio, inicio + nome(p).size()))
                    achados.push_back(p);
            }
        return achados;
    }

    // The first segment is searched through the whole buffer at once; each hit names one product,
    // whose remaining segments are tried on the rest of its name. The keys hold no '\0', so a
    // hit never spans two names.
    const std::string& primeiro = segmentos.front().texto;
    const char* base = nomes_.data();
    std::size_t pos = 0;
    int p = 0;
    while (pos < nomes_.size()) {
        const void* hit = memmem(base + pos, nomes_.size() - pos, primeiro.data(), primeiro.size());
        if (!hit)
            break;
        const std::size_t onde = std::size_t(static_cast<const char*>(hit) - base);
        p = int(std::upper_bound(inicios_.begin() + p, inicios_.end(), onde) - inicios_.begin()) - 1;
        const std::size_t fim = inicios_[std::size_t(p)] + nome(p).size();
        if (restoCasa(segmentos, 1, onde + primeiro.size(), fim))
            achados.push_back(p);
        pos = fim + 1;   // the next name
        ++p;
    }
    return achados;
}

// --- NomesCatalogo ---

std::optional<qint64> NomesCatalogo::mudancasDesde(qint64 transacao)
{
    QSqlQuery q(db_.handle());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM ESTOQUE_NOMES_MUDANCA WHERE TRANSACAO >= ?"))) {
        erro_ = q.lastError().text();
        return std::nullopt;
    }
    q.addBindValue(transacao);
    if (!q.exec() || !q.next()) {
        erro_ = q.lastError().text();
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

bool NomesCatalogo::carregar()
{
    ++leituras_;
    carregado_ = false;
    indice_.limpar();
    QSqlQuery q(db_.handle());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT MON$OLDEST_ACTIVE FROM MON$TRANSACTIONS "
                               "WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION"))
        || !q.next()) {
        erro_ = q.lastError().text();
        return false;
    }
    const qint64 antiga = q.value(0).toLongLong();
    q.finish();
    const auto mudancas = mudancasDesde(antiga);
    if (!mudancas)
        return false;
    if (!q.exec(QStringLiteral("SELECT CODIGO, NOME FROM ESTOQUE ORDER BY NOME, CODIGO"))) {
        erro_ = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const QVariant nome = q.value(1);
        indice_.acrescentar(q.value(0).toInt(), nome.isNull() ? std::nullopt : std::optional<QString>(nome.toString()));
    }
    q.finish();
    transacaoAntiga_ = antiga;
    mudancas_ = *mudancas;
    carregado_ = true;
    return true;
}

const IndiceNomes* NomesCatalogo::atual()
{
    erro_.clear();
    if (carregado_) {
        const auto agora = mudancasDesde(transacaoAntiga_);
        if (!agora)
            return nullptr;
        if (*agora == mudancas_)
            return &indice_;
    }
    return carregar() ? &indice_ : nullptr;
}

} // namespace valdoria::lookups
