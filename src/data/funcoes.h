#pragma once

#include <QChar>
#include <QDate>
#include <QString>
#include <QtGlobal>

namespace valdoria {
class Prompts;
}

namespace valdoria::data {

// Small stateless text and number helpers shared across the program. Every function is total on
// its inputs: failures become false or an empty text.

// The last n characters (the whole text when it is shorter; empty for n <= 0).
QString direita(const QString& texto, int n);

// ddd.ddd.ddd-dd and dd.ddd.ddd/dddd-dd from the bare digits.
QString formatarCPF(const QString& cpf);
QString formatarCNPJ(const QString& cnpj);

// The text without any of the characters ",./-();".
QString removerPontuacao(const QString& texto);

// Portuguese accented letters to their plain letter; other characters (ñ included) unchanged.
QString removerAcentos(const QString& texto);

// Fixed-width filling. lado: "E" fills in front, "D" behind, "M" alternates (front when the
// running length is odd, behind when even). With truncar a longer text is cut to the width;
// without it a longer text is returned as is.
QString preencher(const QString& texto, int largura, const QString& lado, bool truncar,
                  const QString& preenchimento);

// dd-Mon-yyyy with the English month abbreviation, which Firebird accepts in any locale.
// Empty for an invalid date.
QString dataSQL(const QDate& data);

// Decimal text left-padded with "0" to the width; never cut.
QString inteiroComZeros(qint64 valor, int largura);

// Every occurrence of the character replaced by the replacement (which may be empty).
QString trocarCaractere(const QString& texto, QChar caractere, const QString& substituto);

// The ASCII digits of the text, in order.
QString somenteNumeros(const QString& texto);

// The text without blanks and the characters " ( ) , : ; < > [ \ ].
QString limparEmail(const QString& texto);

// One address or a list separated by ";". A text with several "@" and no ";" shows the
// separator message through the prompts and is invalid.
bool validarEmails(const QString& texto, Prompts& prompts);

// Whether the host answers on the network.
bool pingar(const QString& host);

// CFOP of an NFC-e item. A blank or non-numeric CST leaves the caller's value (atual) unchanged.
QString cfopItemNFCe(const QString& cst, bool producaoPropria, bool posto, const QString& atual);

// True when the text converts to a 64-bit integer.
bool ehInteiro(const QString& texto);

// The whole file as UTF-8 text; empty when it does not exist or cannot be read.
QString lerArquivoTexto(const QString& arquivo);

// The shortest decimal text of the value that reads back to it, with "." as separator and no
// exponent (1.5 -> "1.5", 2 -> "2").
QString valorSQL(double valor);

bool intToBool(qint64 valor);

// Index of the NFC-e card-brand enumeration (0 Visa ... 27 other) from the brand name's
// prefix; case-sensitive.
int bandeiraCartao(const QString& nome);

// Exactly 8 digits whose last one is the EAN-8 check digit.
bool validarEAN8(const QString& texto);

// Check digits of the Brazilian taxpayer numbers, as the tax authority publishes them. Both take
// the bare digits; numbers made of one repeated digit pass the arithmetic but are never issued, so
// they are refused.
bool validarCPF(const QString& digitos);
bool validarCNPJ(const QString& digitos);

} // namespace valdoria::data
