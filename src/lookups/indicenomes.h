#pragma once

#include <QString>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::lookups {

// A name as the search compares it: upper case, without accents (UTF-8). The database compares
// names the same way under its UNICODE_CI_AI collation.
std::string chaveNome(const QString& nome);

// The names of the whole catalogue in the order the product search lists them (by name, then code),
// matched in memory. A "contains" search cannot use a database index, and a scan inside the
// engine costs hundreds of milliseconds on a large catalogue; here every name sits in one buffer
// that a single substring search runs through.
class IndiceNomes {
public:
    // Entries are added in listing order; a product without a name (NULL) is listed only when
    // its barcode is searched.
    void acrescentar(int codigo, const std::optional<QString>& nome);
    void limpar();

    // Positions of the products whose name matches "%" + texto + "%" as LIKE does ("%" any run of
    // characters, "_" one character), in listing order.
    std::vector<int> procurar(const QString& texto) const;

    int tamanho() const { return int(codigos_.size()); }
    int codigo(int posicao) const { return codigos_[std::size_t(posicao)]; }
    std::optional<int> posicao(int codigo) const;

private:
    struct Segmento {
        std::string texto;
        bool curinga = false;   // has "_"
    };
    bool restoCasa(const std::vector<Segmento>& segmentos, std::size_t primeiro, std::size_t de,
                   std::size_t ate) const;
    std::string_view nome(int posicao) const;

    std::string nomes_;                 // every key followed by a '\0'
    std::vector<std::size_t> inicios_;  // where each key starts in nomes_
    std::vector<int> codigos_;
    std::vector<bool> temNome_;
    std::unordered_map<int, int> posicoes_;
};

// The catalogue's names kept in step with the database. Writers leave a row in
// ESTOQUE_NOMES_MUDANCA in the same transaction as their change; the names are read in one
// snapshot together with the oldest transaction still active when that snapshot began, and read
// again as soon as a row of a transaction at or after it turns up. A writer the snapshot could not
// see always has a number at or after that one, so no committed change is missed, however long
// the writer ran.
class NomesCatalogo {
public:
    explicit NomesCatalogo(data::Database& local) : db_(local) {}

    // The current names, read again when the catalogue changed; nullptr when they cannot be read
    // (erro() says why). Called inside a transaction: its snapshot is the moment the check and a
    // new reading of the names both see.
    const IndiceNomes* atual();
    const QString& erro() const { return erro_; }
    // How many times the names were read (the benchmark and the tests watch it).
    int leituras() const { return leituras_; }

private:
    std::optional<qint64> mudancasDesde(qint64 transacao);
    bool carregar();

    data::Database& db_;
    IndiceNomes indice_;
    bool carregado_ = false;
    qint64 transacaoAntiga_ = 0;   // oldest active transaction when the names were read
    qint64 mudancas_ = 0;          // change rows at or after it, as the names' snapshot saw them
    int leituras_ = 0;
    QString erro_;
};

} // namespace valdoria::lookups
