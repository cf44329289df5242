#pragma once

#include <QString>
#include <optional>

namespace valdoria::fiscal {

// The document series and the next fiscal (NFC-e) and non-fiscal numbers, kept in section "Geral"
// of the program's ini. The fiscal number is what keeps two NFC-e from sharing a number, so every
// operation reads the file afresh and every increment is saved atomically before it returns.
class NumeracaoFiscal {
public:
    explicit NumeracaoFiscal(QString arquivoIni);

    QString lerSerie() const;             // "Serie", default "1"
    QString lerNumeroFiscal() const;      // "NumeroFiscal" (default 1), 9 digits
    QString lerNumeroNaoFiscal() const;   // "NumeroNaoFiscal" (default 1), 9 digits

    // Writes the number + 1; a value that is not an integer restarts the count at 1.
    // False (with the reason in `erro`) when the file could not be saved.
    bool incrementarNumeroFiscal(QString* erro = nullptr) const;
    bool incrementarNumeroNaoFiscal(QString* erro = nullptr) const;

    // Moves the next fiscal number past `usado` (a number spent at the authority or on paper);
    // a count already beyond it stays. Doing it twice, as a restart may, spends nothing more.
    bool avancarNumeroFiscalApos(qint64 usado, QString* erro = nullptr) const;

    // "Serie" as a number; nothing (with the reason in `erro`) when the file holds something else.
    std::optional<int> serie(QString* erro = nullptr) const;

    const QString& arquivoIni() const { return arquivo_; }

private:
    QString lerNumero(const QString& chave) const;
    bool incrementar(const QString& chave, QString* erro) const;
    bool gravarNumero(const QString& chave, qint64 (*proximo)(bool ok, qint64 atual, qint64 usado), qint64 usado,
                      QString* erro) const;

    QString arquivo_;
};

} // namespace valdoria::fiscal
