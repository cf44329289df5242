// valdoria-e2e-invariantes: looks at a checkout's data folder from the outside, after any step of
// a cashier's day, and says which of the records contradict each other.
//
//   valdoria-e2e-invariantes --pasta <data folder> [--estado <stand-in state json>] [--quieto]
//
// It reads the checkout database (DATPDV.FDB, embedded: FIREBIRD must name the folder's own
// Firebird root), the NFC-e XML files, the printed PDF files (pdftotext, pdfinfo, pdftoppm and
// zbarimg) and the tax-authority stand-in's state file. Every figure is recomputed here with this
// program's own SQL and parsing; nothing of the checkout's code is used, so a fault of the program
// cannot hide itself by being repeated. Every broken invariant is printed with the rows behind
// it; the exit status is 1 when one is broken, 2 when the folder cannot be read.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

// ---- Amounts --------------------------------------------------------------------------------

// Money and quantities in ten-thousandths: the database keeps four places, documents two to
// four; integers compare exactly where doubles would not.
struct Fixo {
    // The amount times ten thousand: 12,34 is held as 123400 and 1,5 units as 15000.
    qint64 v = 0;

    // Parses an optional minus, integer digits and an optional fraction. With ',' as decimal the
    // dots are taken as thousands separators and dropped first, so "1.234,56" becomes "1234.56"
    // and then 1234*10000 + 5600 = 12345600. Text that does not match, or has neither integer nor
    // fraction digits ("", "-", "."), yields nullopt.
    static std::optional<Fixo> ler(QString texto, QChar decimal)
    {
        texto = texto.trimmed();
        if (decimal == QLatin1Char(','))
            texto.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
        static const QRegularExpression formato(QStringLiteral("^(-?)(\\d*)(?:\\.(\\d*))?$"));
        const auto m = formato.match(texto);
        if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
            return std::nullopt;
        const QString fracao = m.captured(3);
        // Only four fraction digits count; leftJustified pads a short fraction on the right, so
        // "0.5" gives 5000, not 5.
        qint64 n = m.captured(2).toLongLong() * 10000 + fracao.left(4).leftJustified(4, QLatin1Char('0')).toLongLong();
        // The database driver hands four-place numbers over as doubles ("22.900000000000002",
        // "7.489999999999999"): the fifth place rounds them back.
        if (fracao.size() > 4 && fracao.at(4) >= QLatin1Char('5'))
            ++n;
        // The sign is applied after rounding, so "-7.489999999999999" becomes -74900, mirroring
        // the positive case.
        return Fixo{m.captured(1).isEmpty() ? n : -n};
    }
    // Falls back to zero when the text cannot be read, so an absent XML element counts as 0 rather
    // than failing on its own.
    static Fixo ponto(const QString& t) { return ler(t, QLatin1Char('.')).value_or(Fixo{}); }
    // Keeps nullopt so callers of printed amounts can tell an unreadable value from a zero.
    static std::optional<Fixo> virgula(const QString& t) { return ler(t, QLatin1Char(',')); }
    // Null column values count as zero. Doubles are first written with four places, which rounds
    // away binary noise. Other types, such as numerics the driver passes as strings under high
    // precision, are parsed from their text.
    static Fixo sql(const QVariant& valor)
    {
        if (valor.isNull())
            return {};
        if (valor.typeId() == QMetaType::Double)
            return ponto(QString::number(valor.toDouble(), 'f', 4));
        return ponto(valor.toString());
    }

    // Writes the amount with a decimal comma and no thousands separator, truncating rather than
    // rounding: v = 123456 gives "12,34" with two places and "12,345" with three, and zero places
    // gives only the integer part. Comparisons of texto() strings therefore ignore digits beyond
    // casas.
    QString texto(int casas = 2) const
    {
        const qint64 a = v < 0 ? -v : v;
        QString inteiro = QString::number(a / 10000);
        const QString fracao = QString::number(a % 10000).rightJustified(4, QLatin1Char('0')).left(casas);
        return (v < 0 ? QStringLiteral("-") : QString()) + inteiro + (casas > 0 ? QLatin1Char(',') + fracao : QString());
    }
    Fixo operator+(Fixo o) const { return {v + o.v}; }
    Fixo operator-(Fixo o) const { return {v - o.v}; }
    Fixo& operator+=(Fixo o) { v += o.v; return *this; }
    bool operator==(const Fixo& o) const { return v == o.v; }
    bool operator!=(const Fixo& o) const { return v != o.v; }
    bool operator<(const Fixo& o) const { return v < o.v; }
};

// Printed texts lose their accents on the receipt printer; names compare without them.
QString semAcentos(const QString& t)
{
    QString r;
    for (const QChar c : t.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            r += c;
    return r.toUpper().simplified();
}

// "000123" becomes "123"; an all-zero text becomes empty, so "0" and "000" compare equal.
QString semZerosAEsquerda(const QString& t)
{
    QString n = t.trimmed();
    while (n.startsWith(QLatin1Char('0')))
        n.remove(0, 1);
    return n;
}

// ---- What is reported -----------------------------------------------------------------------

class Relato {
public:
    // The quiet flag silences only nota(); violations and the final summary are still printed.
    explicit Relato(bool quieto) : quieto_(quieto) {}

    void verificada(const QString& invariante) { verificadas_.insert(invariante); }
    // Marks the invariant as both checked and broken and prints at once. An invariant broken
    // several times prints each time but counts once in fim().
    void violada(const QString& invariante, const QString& texto, const QStringList& linhas = {})
    {
        verificadas_.insert(invariante);
        violadas_.insert(invariante);
        QTextStream out(stdout);
        out << "VIOLADA [" << invariante << "] " << texto << '\n';
        for (const QString& l : linhas)
            out << "    " << l << '\n';
    }
    void nota(const QString& texto)
    {
        if (!quieto_)
            QTextStream(stdout) << "  " << texto << '\n';
    }
    // The kept count is checked minus broken, which holds because violada() also inserts into
    // verificadas_. The return value is the process exit status: 1 when any invariant broke.
    int fim() const
    {
        QTextStream out(stdout);
        out << "invariantes: " << verificadas_.size() - violadas_.size() << " mantidas, " << violadas_.size()
            << " violadas";
        if (!violadas_.empty()) {
            QStringList v(violadas_.begin(), violadas_.end());
            out << " (" << v.join(QStringLiteral(", ")) << ')';
        }
        out << '\n';
        return violadas_.empty() ? 0 : 1;
    }

private:
    bool quieto_;
    // Sets of names, so the summary lists broken invariants sorted and without duplicates.
    std::set<QString> verificadas_, violadas_;
};

// ---- Database -------------------------------------------------------------------------------

using Linha = QVariantMap;

class Banco {
public:
    // Only configures the connection under the fixed name "invariantes"; nothing is opened until
    // abrir().
    explicit Banco(const QString& arquivo)
    {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("invariantes"));
        db_.setDatabaseName(arquivo);
        db_.setUserName(QStringLiteral("SYSDBA"));
        // The embedded engine asks for no password; a server would, from the same variable the
        // checkout reads.
        db_.setPassword(qEnvironmentVariable("VALDORIA_DB_SENHA"));
        // Asks for UTF-8 text, so accented names arrive intact for semAcentos().
        db_.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    }
    // On failure the driver's message goes back through erro, and main exits with status 2.
    bool abrir(QString& erro)
    {
        if (!db_.open()) {
            erro = db_.lastError().text();
            return false;
        }
        // One snapshot for every question asked: the program may be writing meanwhile.
        db_.transaction();
        return true;
    }
    // Rolling back ends the read transaction opened in abrir(); every query this program issues is
    // a select.
    ~Banco()
    {
        if (db_.isOpen()) {
            db_.rollback();
            db_.close();
        }
    }

    // A query that fails to prepare or run yields no rows and its message is kept in erros_, so
    // one broken query does not stop the other checks; tudo() reports the collected messages at
    // the end.
    std::vector<Linha> linhas(const QString& sql, const QVariantList& parametros = {})
    {
        std::vector<Linha> r;
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        // High precision makes the driver hand exact numerics over as strings instead of doubles,
        // which Fixo::sql parses without rounding error.
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!q.prepare(sql)) {
            erros_ << sql + QStringLiteral(": ") + q.lastError().text();
            return r;
        }
        for (const QVariant& p : parametros)
            q.addBindValue(p);
        if (!q.exec()) {
            erros_ << sql + QStringLiteral(": ") + q.lastError().text();
            return r;
        }
        while (q.next()) {
            Linha l;
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i) {
                QVariant v = rec.value(i);
                // CHAR columns come back padded with spaces; trimming lets codes and names compare
                // with values read from the XML and PDFs.
                if (v.typeId() == QMetaType::QString)
                    v = v.toString().trimmed();
                // Keys are upper-cased, so every lookup in this program uses upper-case column
                // names whatever case the driver reports.
                l.insert(rec.fieldName(i).toUpper(), v);
            }
            r.push_back(l);
        }
        return r;
    }
    QStringList erros() const { return erros_; }

private:
    QSqlDatabase db_;
    QStringList erros_;
};

// Renders the listed columns of a row as "NAME=value" pairs for violation reports. An absent or
// null column shows as "null", dates as ISO, and long decimal text such as "22.900000000000002" is
// cut back to "22.9000".
QString mostrar(const Linha& l, const QStringList& colunas)
{
    QStringList partes;
    for (const QString& c : colunas) {
        const QVariant v = l.value(c);
        QString t = v.isNull() ? QStringLiteral("null") : v.toString();
        if (v.typeId() == QMetaType::QDate)
            t = v.toDate().toString(Qt::ISODate);
        else if (static const QRegularExpression longo(QStringLiteral("^-?\\d+\\.\\d{5,}$")); longo.match(t).hasMatch())
            t = QString::number(t.toDouble(), 'f', 4);
        partes << c + QLatin1Char('=') + t;
    }
    return partes.join(QLatin1Char(' '));
}

// ---- NFC-e documents ------------------------------------------------------------------------

struct ItemNota {
    int nItem = 0;
    QString cProd;
    Fixo qCom, vProd, vDesc, vOutro;
    // What the item contributes to vNF: vProd 10,00 with vDesc 1,00 and vOutro 0,50 gives 9,50.
    Fixo liquido() const { return vProd - vDesc + vOutro; }
};

struct Nota {
    // chave is the 44-character access key; numero, serie and tpEmis are taken from ide as text.
    QString chave, numero, serie, tpEmis, qrCode;
    std::vector<ItemNota> itens;
    // Document totals from ICMSTot, plus vTroco from pag.
    Fixo vNF, vProd, vDesc, vOutro, vTroco;
    std::vector<std::pair<QString, Fixo>> pagamentos;   // tPag, vPag
};

// The document inside the file, whether it is the signed NFe alone or the nfeProc that wraps it
// with the authority's protocol.
std::optional<Nota> lerNota(const QString& arquivo, QString& erro)
{
    // A missing file and unreadable XML both return nullopt, with the reason in erro.
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        erro = QStringLiteral("arquivo ausente: ") + arquivo;
        return std::nullopt;
    }
    QXmlStreamReader x(&f);
    Nota n;
    // caminho is the stack of open element names, so the entry before the last is the parent of
    // the element just opened. That parent tells an item's vProd (under prod) from the total vProd
    // (under ICMSTot).
    QStringList caminho;
    // Only elements inside infNFe are read, so the protocol part of an nfeProc wrapper is ignored.
    // qrCode is taken wherever it appears, since it lies outside infNFe.
    bool dentro = false;
    // item and the tPag/vPag pair collect fields until their det or detPag closes, and the
    // EndElement branch then stores them.
    ItemNota item;
    QString tPag;
    Fixo vPag;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
            const QString nome = x.name().toString();
            caminho << nome;
            if (nome == QLatin1String("infNFe")) {
                dentro = true;
                // Drops the first three characters of the Id attribute to leave the key; the size
                // check at the end rejects anything that is not 44 characters long.
                n.chave = x.attributes().value(QStringLiteral("Id")).toString().mid(3);
            } else if (dentro && nome == QLatin1String("det")) {
                item = {};
                item.nItem = x.attributes().value(QStringLiteral("nItem")).toInt();
            } else if (dentro && nome == QLatin1String("detPag")) {
                tPag.clear();
                vPag = {};
            } else if (nome == QLatin1String("qrCode")) {
                // readElementText consumes the element's end tag, so the EndElement branch never
                // sees it and the name is popped here instead.
                n.qrCode = x.readElementText().trimmed();
                caminho.removeLast();
            } else if (dentro) {
                // Computed before readElementText pops the current name: at this point the last
                // entry is the element itself and the one before it is its parent.
                const QString pai = caminho.size() >= 2 ? caminho[caminho.size() - 2] : QString();
                const bool folha = nome == QLatin1String("nNF") || nome == QLatin1String("serie")
                    || nome == QLatin1String("tpEmis") || nome == QLatin1String("cProd") || nome == QLatin1String("qCom")
                    || nome == QLatin1String("vProd") || nome == QLatin1String("vNF") || nome == QLatin1String("tPag")
                    || nome == QLatin1String("vPag") || nome == QLatin1String("vTroco")
                    || nome == QLatin1String("vDesc") || nome == QLatin1String("vOutro");
                if (folha) {
                    // As with qrCode, the end tag is consumed, so the stack is popped by hand to
                    // stay aligned.
                    const QString v = x.readElementText().trimmed();
                    caminho.removeLast();
                    if (pai == QLatin1String("ide") && nome == QLatin1String("nNF"))
                        n.numero = v;
                    else if (pai == QLatin1String("ide") && nome == QLatin1String("serie"))
                        n.serie = v;
                    else if (pai == QLatin1String("ide") && nome == QLatin1String("tpEmis"))
                        n.tpEmis = v;
                    else if (pai == QLatin1String("prod") && nome == QLatin1String("cProd"))
                        item.cProd = v;
                    else if (pai == QLatin1String("prod") && nome == QLatin1String("qCom"))
                        item.qCom = Fixo::ponto(v);
                    else if (pai == QLatin1String("prod") && nome == QLatin1String("vProd"))
                        item.vProd = Fixo::ponto(v);
                    else if (pai == QLatin1String("prod") && nome == QLatin1String("vDesc"))
                        item.vDesc = Fixo::ponto(v);
                    else if (pai == QLatin1String("prod") && nome == QLatin1String("vOutro"))
                        item.vOutro = Fixo::ponto(v);
                    else if (pai == QLatin1String("ICMSTot") && nome == QLatin1String("vProd"))
                        n.vProd = Fixo::ponto(v);
                    else if (pai == QLatin1String("ICMSTot") && nome == QLatin1String("vDesc"))
                        n.vDesc = Fixo::ponto(v);
                    else if (pai == QLatin1String("ICMSTot") && nome == QLatin1String("vOutro"))
                        n.vOutro = Fixo::ponto(v);
                    else if (pai == QLatin1String("ICMSTot") && nome == QLatin1String("vNF"))
                        n.vNF = Fixo::ponto(v);
                    else if (pai == QLatin1String("detPag") && nome == QLatin1String("tPag"))
                        tPag = v;
                    else if (pai == QLatin1String("detPag") && nome == QLatin1String("vPag"))
                        vPag = Fixo::ponto(v);
                    else if (pai == QLatin1String("pag") && nome == QLatin1String("vTroco"))
                        n.vTroco = Fixo::ponto(v);
                }
            }
        } else if (t == QXmlStreamReader::EndElement) {
            const QString nome = x.name().toString();
            // Guarded because the name of a leaf read above was already removed; every other
            // element is popped here.
            if (!caminho.isEmpty())
                caminho.removeLast();
            if (nome == QLatin1String("infNFe"))
                dentro = false;
            else if (dentro && nome == QLatin1String("det"))
                n.itens.push_back(item);
            else if (dentro && nome == QLatin1String("detPag"))
                n.pagamentos.emplace_back(tPag, vPag);
        }
    }
    // A parse error midway discards the partial document instead of comparing half of it.
    if (x.hasError()) {
        erro = QStringLiteral("XML ilegível em ") + arquivo + QStringLiteral(": ") + x.errorString();
        return std::nullopt;
    }
    // Also catches a file with no infNFe at all, since chave then stays empty.
    if (n.chave.size() != 44) {
        erro = QStringLiteral("sem chave de acesso em ") + arquivo;
        return std::nullopt;
    }
    return n;
}

// The payment kinds of a document, with the three card codes taken as one: which of them a card
// form becomes depends on its name, not on what was paid.
QString classeTPag(const QString& tPag)
{
    // A code outside these and the map comes back as "tPag " plus the code. classeForma never
    // produces such a class, so a payment like that with a non-zero amount makes the per-kind
    // comparison fail.
    if (tPag == QLatin1String("03") || tPag == QLatin1String("04") || tPag == QLatin1String("10"))
        return QStringLiteral("cartao");
    static const std::map<QString, QString> nomes{{QStringLiteral("01"), QStringLiteral("dinheiro")},
                                                  {QStringLiteral("02"), QStringLiteral("cheque")},
                                                  {QStringLiteral("05"), QStringLiteral("crediario")},
                                                  {QStringLiteral("17"), QStringLiteral("pix")},
                                                  {QStringLiteral("99"), QStringLiteral("convenio")}};
    const auto it = nomes.find(tPag);
    return it == nomes.end() ? QStringLiteral("tPag ") + tPag : it->second;
}

// Maps the TIPO of FORMAS_PAGAMENTO to the same classes as classeTPag; CARTAO... and VALE... fold
// into card. Anything unmatched counts as cash, including an empty TIPO when the form name has no
// row in FORMAS_PAGAMENTO.
QString classeForma(const QString& tipo)
{
    const QString t = tipo.toUpper();
    if (t.startsWith(QLatin1String("CARTAO")) || t.startsWith(QLatin1String("VALE")))
        return QStringLiteral("cartao");
    if (t == QLatin1String("CHEQUE"))
        return QStringLiteral("cheque");
    if (t == QLatin1String("CREDIARIO"))
        return QStringLiteral("crediario");
    if (t == QLatin1String("PIX"))
        return QStringLiteral("pix");
    if (t == QLatin1String("CONVENIO"))
        return QStringLiteral("convenio");
    return QStringLiteral("dinheiro");
}

// ---- Printed documents ----------------------------------------------------------------------

struct Impresso {
    // Path of the PDF, kept for the file name in reports.
    QString arquivo;
    QStringList linhas;   // pdftotext -layout, accents removed
    // From pdfinfo; zero when the file could not be read.
    int paginas = 0;
    QStringList qr;       // decoded QR codes, every page
};

// Waits up to sixty seconds and returns only standard output; a program that cannot start, or
// writes nothing, yields an empty string.
QString rodar(const QString& programa, const QStringList& argumentos)
{
    QProcess p;
    p.start(programa, argumentos);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reading a PDF (text, pages, QR codes) costs a few hundred milliseconds; the answers are kept
// beside the folder by the file's content, so each step pays only for its new receipts.
Impresso lerImpresso(const QString& arquivo, const QString& cache)
{
    // An unreadable file gives an Impresso with no lines, zero pages and no QR codes.
    Impresso r;
    r.arquivo = arquivo;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    const QByteArray conteudo = f.readAll();
    // The cache entry is named by the SHA-1 of the bytes. A file rewritten under the same name is
    // read again, and identical content under another name reuses the entry.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(conteudo, QCryptographicHash::Sha1).toHex());
    const QString guardado = QDir(cache).filePath(hash + QStringLiteral(".json"));
    QJsonObject o;
    if (QFile g(guardado); g.open(QIODevice::ReadOnly)) {
        o = QJsonDocument::fromJson(g.readAll()).object();
    } else {
        o.insert(QStringLiteral("texto"), rodar(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), arquivo, QStringLiteral("-")}));
        const QString info = rodar(QStringLiteral("pdfinfo"), {arquivo});
        // pdfinfo prints a "Pages:" line; if none is found the page count stays at 0.
        static const QRegularExpression paginas(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
        o.insert(QStringLiteral("paginas"), paginas.match(info).captured(1).toInt());
        QStringList qr;
        // QR codes are decoded only for NFC-e receipts. This test runs on the raw text, before
        // accents and case are normalised, hence the mixed-case marker.
        if (o.value(QStringLiteral("texto")).toString().contains(QLatin1String("DANFE NFC-e"))) {
            QTemporaryDir tmp;
            // Renders every page at 150 dpi as p-<n>.png in a temporary folder that is removed
            // when tmp goes out of scope; --raw makes zbarimg print each decoded payload alone on
            // its line.
            rodar(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), arquivo,
                                               tmp.filePath(QStringLiteral("p"))});
            const QStringList imagens = QDir(tmp.path()).entryList({QStringLiteral("p*.png")}, QDir::Files, QDir::Name);
            for (const QString& i : imagens) {
                const QString lido = rodar(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"),
                                                                       tmp.filePath(i)});
                for (const QString& l : lido.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    qr << l.trimmed();
            }
        }
        o.insert(QStringLiteral("qr"), QJsonArray::fromStringList(qr));
        // The cache folder is created on first use; if the entry cannot be written, the answers
        // are still used for this run.
        QDir().mkpath(cache);
        if (QFile g(guardado); g.open(QIODevice::WriteOnly))
            g.write(QJsonDocument(o).toJson());
    }
    // The cache keeps the raw text; accents and case are normalised on every load, so all later
    // searches see upper-case text without accents.
    for (const QString& l : o.value(QStringLiteral("texto")).toString().split(QLatin1Char('\n')))
        r.linhas << semAcentos(l);
    r.paginas = o.value(QStringLiteral("paginas")).toInt();
    for (const QJsonValue& v : o.value(QStringLiteral("qr")).toArray())
        r.qr << v.toString();
    return r;
}

bool contem(const Impresso& i, const QString& texto)
{
    // Substring search within a single line; the text searched for must be written upper-case and
    // without accents.
    return std::any_of(i.linhas.begin(), i.linhas.end(), [&](const QString& l) { return l.contains(texto); });
}

// "TOTAL VENDIDO........... 1.234,56" → ("TOTAL VENDIDO", 1234.56); the amount is the last word.
std::optional<std::pair<QString, QString>> linhaValor(const QString& linha)
{
    // The lazy name part gives back the dots, colons and spaces that lead to the amount. The
    // amount must follow whitespace and start with a digit: "DINHEIRO....... 50,00" gives
    // ("DINHEIRO", "50,00"), while "TOTAL:50,00" does not match.
    static const QRegularExpression re(QStringLiteral("^(.*?)[.: ]*\\s(-?[0-9][0-9.,]*)$"));
    const auto m = re.match(linha.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return std::make_pair(m.captured(1).trimmed(), m.captured(2));
}

// True for a non-empty line made only of dashes, the separators in the printed layouts.
bool tracos(const QString& l) { return !l.trimmed().isEmpty() && l.trimmed().count(QLatin1Char('-')) == l.trimmed().size(); }

// ---- The checks -----------------------------------------------------------------------------

class Verificador {
public:
    // Holds references to the database and the report, which must outlive it, as they do in main.
    Verificador(QString pasta, QString estado, Banco& banco, Relato& relato)
        : pasta_(std::move(pasta)), estado_(std::move(estado)), banco_(banco), r_(relato)
    {
    }

    // carregar() must come first, since every check reads the rows, documents and PDFs it caches.
    // Query errors are reported last, so they include failures from every check.
    void tudo()
    {
        carregar();
        balcaoLivre();
        cuponsCoerentes();
        nfceECupom();
        autoridade();
        numerosUnicos();
        danfes();
        fechamento();
        relatorio();
        for (const QString& e : banco_.erros())
            r_.violada(QStringLiteral("leitura"), QStringLiteral("consulta falhou"), {e});
    }

private:
    // One NFCE row with its XML parsed, or nullopt when the file could not be read.
    struct Registro {
        Linha nfce;
        std::optional<Nota> nota;
    };

    // Reads everything once, inside the single transaction opened by Banco::abrir, so all checks
    // judge the same state.
    void carregar()
    {
        // Ordered by date, time and code, so coupon lists in reports follow the order of sale.
        cupons_ = banco_.linhas(QStringLiteral(
            "select CODIGO, NUMERO, ECF, DATA, HORA, QTDE_ITEM, VALOR_PRODUTO, VALOR_DESCONTO, VALOR_ACRESCIMO, "
            "VALOR_TOTAL, VALOR_PAGO, VALOR_TROCO, CANCELADO, FISCAL, COD_CAIXA, NOME_CONSUMIDOR from CUPOM "
            "order by DATA, HORA, CODIGO"));
        // Keyed by CODIGO; if two coupons share a code, the later one wins here, and
        // numerosUnicos() reports the duplicate.
        for (const Linha& c : cupons_)
            cupomPorCodigo_[c.value(QStringLiteral("CODIGO")).toString()] = c;
        for (const Linha& i : banco_.linhas(QStringLiteral(
                 "select CODIGO, COD_CUPOM, ITEM, COD_PRODUTO, QTDE, VALOR_TOTAL, VALOR_DESCONTO, VALOR_ACRESCIMO, "
                 "CST, ALIQUOTA, CANCELADO from CUPOM_ITEM order by COD_CUPOM, ITEM, CODIGO")))
            itens_[i.value(QStringLiteral("COD_CUPOM")).toString()].push_back(i);
        // The left join brings in the TIPO of the form by name, without regard to case; a form
        // with no match keeps a null TIPO.
        for (const Linha& f : banco_.linhas(QStringLiteral(
                 "select f.CODIGO, f.COD_CUPOM, f.FORMA, f.VALOR, f.PRESTACAO, p.TIPO from CUPOM_FORMA f "
                 "left join FORMAS_PAGAMENTO p on upper(p.FORMA) = upper(f.FORMA) order by f.COD_CUPOM, f.PRESTACAO")))
            formas_[f.value(QStringLiteral("COD_CUPOM")).toString()].push_back(f);
        for (const Linha& n : banco_.linhas(QStringLiteral(
                 "select CODIGO, NUMERO, SERIE_NF, CHAVE, NFE_SITUACAO, FORMA_EMISSAO, NFE_XML, CODIGO_CUPOM, "
                 "PROTOCOLO_NFCE, DATA, CD_VENDA from NFCE order by CODIGO"))) {
            Registro reg{n, std::nullopt};
            QString erro;
            // NFE_XML is used as the path of the XML file on disk.
            reg.nota = lerNota(n.value(QStringLiteral("NFE_XML")).toString(), erro);
            if (!reg.nota)
                errosXml_[n.value(QStringLiteral("CODIGO")).toString()] = erro;
            nfces_.push_back(reg);
        }
        // Without a readable state file, semLedger_ is set and the authority check is skipped; the
        // other checks still run.
        if (QFile f(estado_); f.open(QIODevice::ReadOnly))
            ledger_ = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("notas")).toObject();
        else
            semLedger_ = true;

        // The printer writes recibo.pdf, recibo-2.pdf, ... in the order things were printed.
        QString base = QDir(pasta_).filePath(QStringLiteral("recibo.pdf"));
        if (QFile ini(QDir(pasta_).filePath(QStringLiteral("ValdoriaPDV.ini"))); ini.open(QIODevice::ReadOnly)) {
            static const QRegularExpression chave(QStringLiteral("^\\s*Impressora\\s*=\\s*(\\S.*\\.pdf)\\s*$"),
                                                  QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
            // A line of the ini that names a PDF under Impressora replaces the default recibo.pdf
            // in the data folder.
            const auto m = chave.match(QString::fromUtf8(ini.readAll()));
            if (m.hasMatch())
                base = m.captured(1).trimmed();
        }
        const QFileInfo b(base);
        std::vector<std::pair<int, QString>> pdfs;
        const QString raiz = b.completeBaseName();
        // Matches root.pdf as number 1 and root-N.pdf with N above 1. Other names starting with
        // the same root, such as root-1.pdf or rootX.pdf, are ignored.
        for (const QFileInfo& fi : QDir(b.absolutePath()).entryInfoList({raiz + QStringLiteral("*.pdf")}, QDir::Files)) {
            const QString resto = fi.completeBaseName().mid(raiz.size());
            if (resto.isEmpty())
                pdfs.emplace_back(1, fi.absoluteFilePath());
            else if (resto.startsWith(QLatin1Char('-')) && resto.mid(1).toInt() > 1)
                pdfs.emplace_back(resto.mid(1).toInt(), fi.absoluteFilePath());
        }
        // Sorts by number, so recibo-10.pdf follows recibo-9.pdf and the vector holds the prints
        // in the order they happened.
        std::sort(pdfs.begin(), pdfs.end());
        // The cache lives in a hidden folder inside the data folder, so successive runs over the
        // same folder share it.
        const QString cache = QDir(pasta_).filePath(QStringLiteral(".invariantes"));
        for (const auto& [n, arquivo] : pdfs)
            impressos_.push_back(lerImpresso(arquivo, cache));
    }

    static bool vendaGravada(const Linha& c)
    {
        // An open coupon given up is stored under a code marked CANC: it never was a sale.
        return !c.value(QStringLiteral("CODIGO")).toString().contains(QLatin1String("CANC"));
    }

    // 1. The counter is free exactly when nothing of a sale is pending in the temporary tables;
    // while a coupon is open, every pending item is one of its own.
    void balcaoLivre()
    {
        const QString inv = QStringLiteral("balcao-livre");
        r_.verificada(inv);
        // Items in CUPOM_ITEM_TEMP are matched to the open coupon by comparing their COD_CUPOM
        // with its NUMERO.
        const auto abertos = banco_.linhas(QStringLiteral("select NUMERO, DATA, HORA from CUPOM_TEMP"));
        const auto itens = banco_.linhas(QStringLiteral(
            "select CODIGO, COD_CUPOM, ITEM, COD_PRODUTO, QTDE, VALOR_TOTAL, CANCELADO from CUPOM_ITEM_TEMP order by ITEM, CODIGO"));
        const QStringList colunas{QStringLiteral("CODIGO"), QStringLiteral("COD_CUPOM"), QStringLiteral("ITEM"),
                                  QStringLiteral("COD_PRODUTO"), QStringLiteral("QTDE"), QStringLiteral("VALOR_TOTAL"),
                                  QStringLiteral("CANCELADO")};
        // Several open coupons are reported, and the check then goes on against the first one.
        if (abertos.size() > 1) {
            QStringList l;
            for (const Linha& a : abertos)
                l << mostrar(a, {QStringLiteral("NUMERO"), QStringLiteral("DATA"), QStringLiteral("HORA")});
            r_.violada(inv, QStringLiteral("mais de um cupom aberto em CUPOM_TEMP"), l);
        }
        if (abertos.empty()) {
            if (!itens.empty()) {
                QStringList l;
                for (const Linha& i : itens)
                    l << mostrar(i, colunas);
                r_.violada(inv, QStringLiteral("caixa livre (CUPOM_TEMP vazia) mas CUPOM_ITEM_TEMP tem %1 linha(s)").arg(itens.size()), l);
            }
            return;
        }
        const QString numero = abertos.front().value(QStringLiteral("NUMERO")).toString();
        QStringList alheios;
        for (const Linha& i : itens)
            if (i.value(QStringLiteral("COD_CUPOM")).toString() != numero)
                alheios << mostrar(i, colunas);
        if (!alheios.isEmpty())
            r_.violada(inv, QStringLiteral("cupom aberto %1 com itens de outro cupom em CUPOM_ITEM_TEMP").arg(numero), alheios);
        // Shown only when not quiet: an open coupon is information, not a violation.
        r_.nota(QStringLiteral("cupom aberto %1 com %2 linha(s) de item").arg(numero).arg(itens.size()));
    }

    // 2. A recorded sale adds up: its live items make its products total, the discount and
    // surcharge lead to the amount due, and the payments cover it.
    void cuponsCoerentes()
    {
        const QString inv = QStringLiteral("cupom-coerente");
        r_.verificada(inv);
        for (const Linha& c : cupons_) {
            if (!vendaGravada(c))
                continue;
            // itens_ and formas_ are read with operator[], which adds an empty list for a coupon
            // without rows; such a coupon then sums to zero.
            const QString codigo = c.value(QStringLiteral("CODIGO")).toString();
            const bool cancelado = c.value(QStringLiteral("CANCELADO")).toInt() == 1;
            Fixo soma;
            int vivos = 0;
            QStringList detalhe;
            for (const Linha& i : itens_[codigo]) {
                detalhe << mostrar(i, {QStringLiteral("CODIGO"), QStringLiteral("ITEM"), QStringLiteral("COD_PRODUTO"),
                                       QStringLiteral("QTDE"), QStringLiteral("VALOR_TOTAL"), QStringLiteral("CANCELADO")});
                if (i.value(QStringLiteral("CANCELADO")).toInt() == 0) {
                    soma += Fixo::sql(i.value(QStringLiteral("VALOR_TOTAL")));
                    ++vivos;
                }
            }
            // Example: VALOR_PRODUTO 100,00 with discount 5,00 and surcharge 2,00 must give
            // VALOR_TOTAL 97,00; with VALOR_PAGO 100,00, the change must be 3,00.
            const Fixo produtos = Fixo::sql(c.value(QStringLiteral("VALOR_PRODUTO")));
            const Fixo total = Fixo::sql(c.value(QStringLiteral("VALOR_TOTAL")));
            const Fixo esperado = produtos - Fixo::sql(c.value(QStringLiteral("VALOR_DESCONTO")))
                + Fixo::sql(c.value(QStringLiteral("VALOR_ACRESCIMO")));
            const QStringList cabeca{mostrar(c, {QStringLiteral("CODIGO"), QStringLiteral("NUMERO"), QStringLiteral("QTDE_ITEM"),
                                                 QStringLiteral("VALOR_PRODUTO"), QStringLiteral("VALOR_TOTAL"),
                                                 QStringLiteral("VALOR_PAGO"), QStringLiteral("VALOR_TROCO"),
                                                 QStringLiteral("CANCELADO")})};
            // A coupon cancelled after the sale has all its items marked cancelled; only what
            // was sold before can be compared.
            if (!cancelado && (soma != produtos || vivos != c.value(QStringLiteral("QTDE_ITEM")).toInt()))
                r_.violada(inv, QStringLiteral("cupom %1: itens válidos somam %2 em %3 item(ns), o cupom diz %4 em %5")
                                    .arg(codigo, soma.texto()).arg(vivos).arg(produtos.texto())
                                    .arg(c.value(QStringLiteral("QTDE_ITEM")).toInt()),
                           cabeca + detalhe);
            // Unlike the item sum, this check and the payment checks below also run for cancelled
            // coupons: their header amounts must still add up.
            if (esperado != total)
                r_.violada(inv, QStringLiteral("cupom %1: produtos - desconto + acréscimo = %2, total gravado %3")
                                    .arg(codigo, esperado.texto(), total.texto()), cabeca);
            const Fixo pago = Fixo::sql(c.value(QStringLiteral("VALOR_PAGO")));
            const Fixo troco = Fixo::sql(c.value(QStringLiteral("VALOR_TROCO")));
            if (pago - troco != total)
                r_.violada(inv, QStringLiteral("cupom %1: pago %2 - troco %3 difere do total %4")
                                    .arg(codigo, pago.texto(), troco.texto(), total.texto()), cabeca);
            // Forms may sum to the total or to the amount paid: with total 97,00 and 100,00 paid,
            // both 97,00 and 100,00 pass.
            Fixo formas;
            QStringList linhasFormas;
            for (const Linha& f : formas_[codigo]) {
                formas += Fixo::sql(f.value(QStringLiteral("VALOR")));
                linhasFormas << mostrar(f, {QStringLiteral("CODIGO"), QStringLiteral("FORMA"), QStringLiteral("VALOR"),
                                            QStringLiteral("PRESTACAO")});
            }
            // Change given in cash comes off the cash row; change of a cheque stays outside.
            if (formas != total && formas != pago)
                r_.violada(inv, QStringLiteral("cupom %1: formas de pagamento somam %2, total %3")
                                    .arg(codigo, formas.texto(), total.texto()), cabeca + linhasFormas);
        }
    }

    // 3. Every NFC-e issued (authorised, in contingency or cancelled) is the document of exactly
    // one recorded sale, with that sale's items, amounts and payments, and is cancelled exactly
    // when the sale is; every fiscal sale has its document.
    void nfceECupom()
    {
        const QString inv = QStringLiteral("nfce-cupom");
        r_.verificada(inv);
        // Counts documents per CODIGO_CUPOM among those actually compared. Situation 4 and
        // receivables documents are left out, so neither counts as a second document nor as the
        // document of a fiscal sale.
        std::map<QString, int> documentosDoCupom;
        for (const Registro& reg : nfces_) {
            const Linha& n = reg.nfce;
            const QString codigo = n.value(QStringLiteral("CODIGO")).toString();
            const int situacao = n.value(QStringLiteral("NFE_SITUACAO")).toInt();
            const QString linhaNfce = mostrar(n, {QStringLiteral("CODIGO"), QStringLiteral("NUMERO"), QStringLiteral("SERIE_NF"),
                                                  QStringLiteral("NFE_SITUACAO"), QStringLiteral("FORMA_EMISSAO"),
                                                  QStringLiteral("CODIGO_CUPOM"), QStringLiteral("CHAVE")});
            // 4: sent without a conclusive answer and replaced by another document of the same
            // sale; it is settled against the authority (cancelled or its number voided) later.
            if (situacao == 4)
                continue;
            // Any situation other than the four known ones is reported, and the row goes no
            // further.
            if (situacao != 3 && situacao != 6 && situacao != 8) {
                r_.violada(inv, QStringLiteral("NFCE %1 em situação %2 (esperado 3, 4, 6 ou 8)").arg(codigo).arg(situacao), {linhaNfce});
                continue;
            }
            if (!reg.nota) {
                r_.violada(inv, QStringLiteral("NFCE %1: XML do documento ilegível").arg(codigo),
                           {linhaNfce, errosXml_.value(codigo)});
                continue;
            }
            const Nota& nota = *reg.nota;
            // Numbers compare without leading zeros, so "000012" in the XML equals "12" in the
            // row.
            if (nota.chave != n.value(QStringLiteral("CHAVE")).toString()
                || semZerosAEsquerda(nota.numero) != semZerosAEsquerda(n.value(QStringLiteral("NUMERO")).toString()))
                r_.violada(inv, QStringLiteral("NFCE %1: chave/número do XML (%2 / %3) diferem da linha")
                                    .arg(codigo, nota.chave, nota.numero), {linhaNfce});
            // Situation 3 is accepted only for a document with tpEmis 9, the same value the DANFE
            // check ties to "EMITIDA EM CONTINGENCIA".
            if (situacao == 3 && nota.tpEmis != QLatin1String("9"))
                r_.violada(inv, QStringLiteral("NFCE %1 pendente (3) mas o XML tem tpEmis %2").arg(codigo, nota.tpEmis), {linhaNfce});
            // "N" for every document issued, online or offline; "C" once cancelled.
            const QString forma = situacao == 8 ? QStringLiteral("C") : QStringLiteral("N");
            if (n.value(QStringLiteral("FORMA_EMISSAO")).toString() != forma)
                r_.violada(inv, QStringLiteral("NFCE %1: FORMA_EMISSAO '%2' para um documento de tpEmis %3 em situação %4 (esperado '%5')")
                                    .arg(codigo, n.value(QStringLiteral("FORMA_EMISSAO")).toString(), nota.tpEmis)
                                    .arg(situacao).arg(forma),
                           {linhaNfce});

            const QString codigoCupom = n.value(QStringLiteral("CODIGO_CUPOM")).toString();
            // The document of what card and PIX received for receivables belongs to no coupon (the
            // receipt is on the server): one item, paid in full by its forms.
            if (codigoCupom.isEmpty() && n.value(QStringLiteral("CD_VENDA")).toString().startsWith(QLatin1String("RECEBT-"))) {
                Fixo pagos;
                for (const auto& p : nota.pagamentos)
                    pagos += p.second;
                // Example: one item with vNF 30,00, paid by a 50,00 form with vTroco 20,00,
                // passes. Two items, or payments minus change other than vNF, do not.
                if (nota.itens.size() != 1 || pagos - nota.vTroco != nota.vNF)
                    r_.violada(inv, QStringLiteral("NFCE %1 de recebimento: %2 itens, pagamentos %3 para o total %4")
                                        .arg(codigo).arg(nota.itens.size()).arg(pagos.texto(), nota.vNF.texto()),
                               {linhaNfce});
                continue;
            }
            // Counted before the coupon lookup, so a document pointing at a missing coupon still
            // counts against that code.
            ++documentosDoCupom[codigoCupom];
            const auto achado = cupomPorCodigo_.find(codigoCupom);
            if (codigoCupom.isEmpty() || achado == cupomPorCodigo_.end()) {
                r_.violada(inv, QStringLiteral("NFCE %1 (número %2) sem cupom gravado (CODIGO_CUPOM '%3')")
                                    .arg(codigo, nota.numero, codigoCupom), {linhaNfce});
                continue;
            }
            const Linha& c = achado->second;
            const bool cupomCancelado = c.value(QStringLiteral("CANCELADO")).toInt() == 1;
            const QString linhaCupom = mostrar(c, {QStringLiteral("CODIGO"), QStringLiteral("NUMERO"), QStringLiteral("VALOR_TOTAL"),
                                                   QStringLiteral("CANCELADO"), QStringLiteral("QTDE_ITEM")});
            // The coupon must be cancelled exactly when the document is in situation 8.
            if (cupomCancelado != (situacao == 8))
                r_.violada(inv, QStringLiteral("NFCE %1 em situação %2 mas o cupom %3 tem CANCELADO=%4")
                                    .arg(codigo).arg(situacao).arg(codigoCupom).arg(cupomCancelado ? 1 : 0),
                           {linhaNfce, linhaCupom});
            compararItens(inv, nota, c, linhaNfce, linhaCupom);
            compararPagamentos(inv, nota, c, linhaNfce, linhaCupom);
        }
        // Empty codes are skipped here, because each such document was already reported above.
        for (const auto& [cupom, quantos] : documentosDoCupom)
            if (!cupom.isEmpty() && quantos > 1)
                r_.violada(inv, QStringLiteral("cupom %1 tem %2 NFC-e").arg(cupom).arg(quantos));
        // Codes marked CANC are left out, as in cuponsCoerentes.
        for (const Linha& c : cupons_) {
            if (!vendaGravada(c) || c.value(QStringLiteral("FISCAL")).toInt() != 1)
                continue;
            const QString codigo = c.value(QStringLiteral("CODIGO")).toString();
            if (documentosDoCupom.find(codigo) == documentosDoCupom.end())
                r_.violada(inv, QStringLiteral("venda fiscal %1 sem NFC-e").arg(codigo),
                           {mostrar(c, {QStringLiteral("CODIGO"), QStringLiteral("NUMERO"), QStringLiteral("VALOR_TOTAL"),
                                        QStringLiteral("FISCAL"), QStringLiteral("CANCELADO")})});
        }
    }

    // Compares one document with its coupon: the same products and quantities, totals that agree
    // with the coupon, and a valid spread of discount and surcharge over the items.
    void compararItens(const QString& inv, const Nota& nota, const Linha& c, const QString& linhaNfce,
                       const QString& linhaCupom)
    {
        const QString codigo = c.value(QStringLiteral("CODIGO")).toString();
        const bool cancelado = c.value(QStringLiteral("CANCELADO")).toInt() == 1;
        // What the sale sold: its live items (all of them once the sale is cancelled afterwards,
        // which marks every item; the count of the sale tells how many were live).
        std::vector<Linha> vendidos;
        for (const Linha& i : itens_[codigo])
            if (cancelado || i.value(QStringLiteral("CANCELADO")).toInt() == 0)
                vendidos.push_back(i);
        // The key is the product code without leading zeros plus the quantity at four places:
        // product "001001" with quantity 1,5 gives "1001x1,5000". Multisets keep repeated products
        // apart.
        auto chaveItem = [](const QString& produto, Fixo qtde) { return semZerosAEsquerda(produto) + QLatin1Char('x') + qtde.texto(4); };
        std::multiset<QString> doCupom, daNota;
        for (const Linha& i : vendidos)
            doCupom.insert(chaveItem(i.value(QStringLiteral("COD_PRODUTO")).toString(), Fixo::sql(i.value(QStringLiteral("QTDE")))));
        for (const ItemNota& i : nota.itens)
            daNota.insert(chaveItem(i.cProd, i.qCom));
        QStringList detalhe{linhaNfce, linhaCupom};
        for (const ItemNota& i : nota.itens)
            detalhe << QStringLiteral("NFC-e det %1: cProd=%2 qCom=%3 vProd=%4 vDesc=%5 vOutro=%6")
                           .arg(i.nItem)
                           .arg(i.cProd, i.qCom.texto(4), i.vProd.texto(), i.vDesc.texto(), i.vOutro.texto());
        for (const Linha& i : itens_[codigo])
            detalhe << QStringLiteral("CUPOM_ITEM: ") + mostrar(i, {QStringLiteral("ITEM"), QStringLiteral("COD_PRODUTO"), QStringLiteral("QTDE"),
                                                               QStringLiteral("VALOR_TOTAL"), QStringLiteral("CANCELADO")});
        // A cancelled coupon has every item marked cancelled, so the document's items need only be
        // among the coupon's and number QTDE_ITEM. Otherwise the two multisets must be equal.
        const bool mesmosItens = cancelado
            ? std::includes(doCupom.begin(), doCupom.end(), daNota.begin(), daNota.end())
                && int(nota.itens.size()) == c.value(QStringLiteral("QTDE_ITEM")).toInt()
            : doCupom == daNota;
        if (!mesmosItens)
            r_.violada(inv, QStringLiteral("NFC-e %1 e cupom %2 não têm os mesmos itens e quantidades").arg(nota.numero, codigo), detalhe);
        const Fixo total = Fixo::sql(c.value(QStringLiteral("VALOR_TOTAL")));
        // Each item goes at its own amount (vProd); the sale's discount and surcharge go apart,
        // spread over the items as vDesc and vOutro, none of them below zero or above its item.
        Fixo somaDet, somaDesc, somaOutro;
        bool rateioForaDoItem = false;
        for (const ItemNota& i : nota.itens) {
            somaDet += i.liquido();
            somaDesc += i.vDesc;
            somaOutro += i.vOutro;
            // Flags any item whose vDesc or vOutro is negative, or whose vDesc exceeds its vProd.
            rateioForaDoItem = rateioForaDoItem || i.vDesc.v < 0 || i.vOutro.v < 0 || i.vDesc.v > i.vProd.v;
        }
        // Example: items with liquido 9,50 and 20,00 must sum to the coupon's 29,50, and vNF must
        // say 29,50 as well.
        if (nota.vNF != total || somaDet != total)
            r_.violada(inv, QStringLiteral("NFC-e %1: vNF %2 e soma dos itens %3, cupom %4 tem total %5")
                                .arg(nota.numero, nota.vNF.texto(), somaDet.texto(), codigo, total.texto()), detalhe);
        if (nota.vProd - nota.vDesc + nota.vOutro != nota.vNF)
            r_.violada(inv, QStringLiteral("NFC-e %1: vProd %2 - vDesc %3 + vOutro %4 diferem de vNF %5")
                                .arg(nota.numero, nota.vProd.texto(), nota.vDesc.texto(), nota.vOutro.texto(), nota.vNF.texto()),
                       detalhe);
        if (rateioForaDoItem)
            r_.violada(inv, QStringLiteral("NFC-e %1: desconto ou acréscimo de item negativo ou maior que o item").arg(nota.numero),
                       detalhe);
        // Only for standing coupons: the spread must add up to the coupon's discount and
        // surcharge, and the document's vDesc and vOutro must equal the sums over its items.
        if (!cancelado && (somaDesc != Fixo::sql(c.value(QStringLiteral("VALOR_DESCONTO")))
                           || somaOutro != Fixo::sql(c.value(QStringLiteral("VALOR_ACRESCIMO")))
                           || nota.vDesc != somaDesc || nota.vOutro != somaOutro))
            r_.violada(inv, QStringLiteral("NFC-e %1: vDesc %2 e vOutro %3 (itens %4 e %5), cupom %6 tem desconto %7 e acréscimo %8")
                                .arg(nota.numero, nota.vDesc.texto(), nota.vOutro.texto(), somaDesc.texto(), somaOutro.texto(), codigo,
                                     Fixo::sql(c.value(QStringLiteral("VALOR_DESCONTO"))).texto(),
                                     Fixo::sql(c.value(QStringLiteral("VALOR_ACRESCIMO"))).texto()),
                       detalhe);
        // Each sold item must carry the same amount: the key gains "=" and the amount, e.g.
        // "1001x1,5000=15,00" on both sides.
        if (!cancelado) {
            std::multiset<QString> valoresCupom, valoresNota;
            for (const Linha& i : vendidos)
                valoresCupom.insert(chaveItem(i.value(QStringLiteral("COD_PRODUTO")).toString(), Fixo::sql(i.value(QStringLiteral("QTDE"))))
                                    + QLatin1Char('=') + Fixo::sql(i.value(QStringLiteral("VALOR_TOTAL"))).texto());
            for (const ItemNota& i : nota.itens)
                valoresNota.insert(chaveItem(i.cProd, i.qCom) + QLatin1Char('=') + i.vProd.texto());
            if (valoresCupom != valoresNota)
                r_.violada(inv, QStringLiteral("NFC-e %1 e cupom %2: valores dos itens diferem").arg(nota.numero, codigo), detalhe);
        }
    }

    void compararPagamentos(const QString& inv, const Nota& nota, const Linha& c, const QString& linhaNfce,
                            const QString& linhaCupom)
    {
        const QString codigo = c.value(QStringLiteral("CODIGO")).toString();
        // Amounts per payment class, taken on the coupon side from CUPOM_FORMA through classeForma
        // and on the document side from detPag through classeTPag.
        std::map<QString, Fixo> doCupom, daNota;
        QStringList detalhe{linhaNfce, linhaCupom};
        for (const Linha& f : formas_[codigo]) {
            doCupom[classeForma(f.value(QStringLiteral("TIPO")).toString())] += Fixo::sql(f.value(QStringLiteral("VALOR")));
            detalhe << QStringLiteral("CUPOM_FORMA: ") + mostrar(f, {QStringLiteral("FORMA"), QStringLiteral("TIPO"), QStringLiteral("VALOR")});
        }
        Fixo pago;
        for (const auto& [tPag, vPag] : nota.pagamentos) {
            daNota[classeTPag(tPag)] += vPag;
            pago += vPag;
            detalhe << QStringLiteral("NFC-e detPag: tPag=%1 vPag=%2").arg(tPag, vPag.texto());
        }
        // Next, the document's cash is reduced by the change only when it covers it: 50,00 cash
        // with 20,00 change leaves 30,00, to match a cash row of 30,00. Cash below the change is
        // left as it is.
        detalhe << QStringLiteral("NFC-e vTroco=%1").arg(nota.vTroco.texto());
        // The cash row of the sale keeps what stayed in the drawer: the change came out of the
        // cash handed over.
        if (Fixo& dinheiro = daNota[QStringLiteral("dinheiro")]; !(dinheiro < nota.vTroco))
            dinheiro = dinheiro - nota.vTroco;
        if (pago - nota.vTroco != nota.vNF)
            r_.violada(inv, QStringLiteral("NFC-e %1: pagamentos %2 - troco %3 diferem de vNF %4")
                                .arg(nota.numero, pago.texto(), nota.vTroco.texto(), nota.vNF.texto()), detalhe);
        // Classes whose sum is zero are dropped and the rest are compared as two-place text. A
        // class absent on one side and zero on the other agrees, and differences below a cent go
        // unseen.
        std::map<QString, QString> a, b;
        for (const auto& [k, v] : doCupom)
            if (v.v != 0)
                a[k] = v.texto();
        for (const auto& [k, v] : daNota)
            if (v.v != 0)
                b[k] = v.texto();
        if (a != b)
            r_.violada(inv, QStringLiteral("NFC-e %1 e cupom %2: pagamentos por espécie diferem").arg(nota.numero, codigo), detalhe);
    }

    // 4. The authority's ledger and the checkout agree on what was authorised and cancelled.
    void autoridade()
    {
        const QString inv = QStringLiteral("nfce-autoridade");
        // Without the state file, this invariant is neither checked nor counted.
        if (semLedger_)
            return;
        r_.verificada(inv);
        // The ledger is keyed by its own ids; this map indexes its entries by access key, so NFCE
        // rows can be looked up by CHAVE.
        std::map<QString, QJsonObject> porChave;
        for (auto it = ledger_.begin(); it != ledger_.end(); ++it)
            porChave[it.value().toObject().value(QStringLiteral("chave")).toString()] = it.value().toObject();
        std::set<QString> locais;
        for (const Registro& reg : nfces_) {
            const Linha& n = reg.nfce;
            const QString chave = n.value(QStringLiteral("CHAVE")).toString();
            locais.insert(chave);
            const int situacao = n.value(QStringLiteral("NFE_SITUACAO")).toInt();
            const auto it = porChave.find(chave);
            const QString naAutoridade = it == porChave.end() ? QStringLiteral("desconhecida")
                                                              : it->second.value(QStringLiteral("situacao")).toString();
            // Only situations 6 and 8 have an expected ledger state. Other rows are not compared,
            // but their keys still count as known below.
            const QString esperado = situacao == 6 ? QStringLiteral("autorizada")
                : situacao == 8                    ? QStringLiteral("cancelada")
                                                   : QString();
            const QString linha = mostrar(n, {QStringLiteral("CODIGO"), QStringLiteral("NUMERO"), QStringLiteral("NFE_SITUACAO"),
                                              QStringLiteral("PROTOCOLO_NFCE"), QStringLiteral("CHAVE")});
            if (!esperado.isEmpty() && naAutoridade != esperado)
                r_.violada(inv, QStringLiteral("NFCE %1 em situação %2 mas a autoridade a tem como %3")
                                    .arg(n.value(QStringLiteral("CODIGO")).toString()).arg(situacao).arg(naAutoridade), {linha});
            // The protocol is compared only when the ledger knows the key; an unknown key has
            // already failed the state comparison above.
            if (situacao == 6 && it != porChave.end()
                && it->second.value(QStringLiteral("nProt")).toString() != n.value(QStringLiteral("PROTOCOLO_NFCE")).toString())
                r_.violada(inv, QStringLiteral("NFCE %1: protocolo local difere do da autoridade (%2)")
                                    .arg(n.value(QStringLiteral("CODIGO")).toString(), it->second.value(QStringLiteral("nProt")).toString()),
                           {linha});
        }
        // A document the authority holds and the checkout does not know is a sale issued twice
        // or lost: either way the numbers no longer tell the truth.
        for (auto it = ledger_.begin(); it != ledger_.end(); ++it) {
            const QJsonObject o = it.value().toObject();
            if (!locais.count(o.value(QStringLiteral("chave")).toString()))
                r_.violada(inv, QStringLiteral("a autoridade tem a NFC-e %1 (%2) sem linha em NFCE")
                                    .arg(it.key(), o.value(QStringLiteral("situacao")).toString()),
                           {QStringLiteral("chave=") + o.value(QStringLiteral("chave")).toString() + QStringLiteral(" nProt=")
                            + o.value(QStringLiteral("nProt")).toString()});
        }
    }

    // 5. No number is given twice: NFC-e numbers and keys, coupon codes and coupon numbers
    // (cancelled ones included), non-fiscal document codes.
    void numerosUnicos()
    {
        const QString inv = QStringLiteral("numeros-unicos");
        r_.verificada(inv);
        // Each query names its uniqueness key CHAVE_UNICA; rows are grouped by it, and any
        // non-empty key held by more than one row is reported with all its rows.
        auto repetidos = [&](const QString& oque, const QString& sql, const QStringList& colunas) {
            const auto linhas = banco_.linhas(sql);
            std::map<QString, QStringList> vistos;
            for (const Linha& l : linhas)
                vistos[l.value(QStringLiteral("CHAVE_UNICA")).toString()] << mostrar(l, colunas);
            for (const auto& [k, ls] : vistos)
                if (!k.isEmpty() && ls.size() > 1)
                    r_.violada(inv, oque + QStringLiteral(" '") + k + QStringLiteral("' usado %1 vezes").arg(ls.size()), ls);
        };
        // Casting NUMERO to integer makes equal numbers written differently, such as "000012" and
        // "12", collide. A null series or number makes the whole concatenation null, and that row
        // is skipped.
        repetidos(QStringLiteral("número de NFC-e"),
                  QStringLiteral("select SERIE_NF || '-' || cast(cast(NUMERO as integer) as varchar(12)) CHAVE_UNICA, CODIGO, "
                                 "NUMERO, NFE_SITUACAO, CODIGO_CUPOM from NFCE"),
                  {QStringLiteral("CODIGO"), QStringLiteral("NUMERO"), QStringLiteral("NFE_SITUACAO"), QStringLiteral("CODIGO_CUPOM")});
        repetidos(QStringLiteral("chave de NFC-e"),
                  QStringLiteral("select CHAVE CHAVE_UNICA, CODIGO, NUMERO, CODIGO_CUPOM from NFCE"),
                  {QStringLiteral("CODIGO"), QStringLiteral("NUMERO"), QStringLiteral("CODIGO_CUPOM")});
        // Keyed by ECF and number, so equal numbers under different ECF values do not collide.
        repetidos(QStringLiteral("número de cupom"),
                  QStringLiteral("select ECF || '-' || NUMERO CHAVE_UNICA, CODIGO, NUMERO, DATA, HORA, CANCELADO, VALOR_TOTAL "
                                 "from CUPOM"),
                  {QStringLiteral("CODIGO"), QStringLiteral("NUMERO"), QStringLiteral("HORA"), QStringLiteral("CANCELADO"),
                   QStringLiteral("VALOR_TOTAL")});
        repetidos(QStringLiteral("código de cupom"), QStringLiteral("select CODIGO CHAVE_UNICA, CODIGO, NUMERO from CUPOM"),
                  {QStringLiteral("CODIGO"), QStringLiteral("NUMERO")});
        repetidos(QStringLiteral("código não fiscal"),
                  QStringLiteral("select CODIGO CHAVE_UNICA, CODIGO, DESCRICAO, VALOR from NAO_FISCAL"),
                  {QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("VALOR")});
    }

    // 6. Each printed DANFE is its document: same key, number, items and total, one page, and a
    // QR code that leads to that key.
    void danfes()
    {
        const QString inv = QStringLiteral("danfe");
        // Only documents whose XML could be read can be matched to a receipt.
        std::map<QString, const Nota*> porChave;
        std::map<QString, QString> protocolos;
        for (const Registro& reg : nfces_)
            if (reg.nota) {
                porChave[reg.nota->chave] = &*reg.nota;
                protocolos[reg.nota->chave] = reg.nfce.value(QStringLiteral("PROTOCOLO_NFCE")).toString();
            }
        for (const Impresso& i : impressos_) {
            if (!contem(i, QStringLiteral("DANFE NFC-E")))
                continue;
            // Counted as checked only when at least one DANFE was printed.
            r_.verificada(inv);
            const QString nome = QFileInfo(i.arquivo).fileName();
            // A key not found among the documents, including an incomplete one, is reported and
            // the receipt goes no further.
            const QString chave = chaveImpressa(i);
            const auto it = porChave.find(chave);
            if (it == porChave.end()) {
                r_.violada(inv, QStringLiteral("%1: chave impressa '%2' não é de nenhuma NFC-e gravada").arg(nome, chave));
                continue;
            }
            const Nota& nota = *it->second;
            if (i.paginas != 1)
                r_.violada(inv, QStringLiteral("%1 (NFC-e %2) ocupa %3 páginas").arg(nome, nota.numero).arg(i.paginas));
            // Searches the upper-case, accent-free text; the last matching line wins.
            static const QRegularExpression numero(QStringLiteral("NFC-E NUMERO:\\s*(\\d+)\\s+SERIE:\\s*(\\d+)"));
            QString numeroImpresso;
            for (const QString& l : i.linhas)
                if (const auto m = numero.match(l); m.hasMatch())
                    numeroImpresso = m.captured(1);
            if (semZerosAEsquerda(numeroImpresso) != semZerosAEsquerda(nota.numero))
                r_.violada(inv, QStringLiteral("%1: número impresso '%2', a NFC-e de chave %3 é %4")
                                    .arg(nome, numeroImpresso, chave, nota.numero));
            // Items: "001 001001 NAME" and then " 1,000     UN  27,900   27,90".
            std::multiset<QString> impressos, doXml;
            QStringList linhasItens;
            Fixo somaItens;
            // An item spans two lines: a sequence and a six-digit code, then quantity, an optional
            // unit of up to two characters, unit price and total. Quantities compare at three
            // places on both sides, e.g. code "001001" with "1,000" gives "1001x1,000".
            static const QRegularExpression cabecaItem(QStringLiteral("^\\s*(\\d{3}) (\\d{6}) "));
            static const QRegularExpression valoresItem(QStringLiteral("^\\s*([0-9.,]+)\\s+\\S{0,2}\\s+([0-9.,]+)\\s+([0-9.,]+)\\s*$"));
            // Stops one line short of the end, because each header needs the line after it.
            for (int k = 0; k + 1 < i.linhas.size(); ++k) {
                const auto c = cabecaItem.match(i.linhas[k]);
                const auto v = valoresItem.match(i.linhas[k + 1]);
                if (!c.hasMatch() || !v.hasMatch())
                    continue;
                const Fixo qtde = Fixo::virgula(v.captured(1)).value_or(Fixo{});
                somaItens += Fixo::virgula(v.captured(3)).value_or(Fixo{});
                impressos.insert(semZerosAEsquerda(c.captured(2)) + QLatin1Char('x') + qtde.texto(3));
                linhasItens << QStringLiteral("impresso: ") + i.linhas[k].trimmed() + QStringLiteral(" | ") + i.linhas[k + 1].trimmed();
            }
            for (const ItemNota& n : nota.itens)
                doXml.insert(semZerosAEsquerda(n.cProd) + QLatin1Char('x') + n.qCom.texto(3));
            QStringList itensXml;
            for (const ItemNota& n : nota.itens)
                itensXml << QStringLiteral("XML det %1: cProd=%2 qCom=%3 vProd=%4").arg(n.nItem).arg(n.cProd, n.qCom.texto(4), n.vProd.texto());
            if (impressos != doXml)
                r_.violada(inv, QStringLiteral("%1: itens impressos diferem dos do XML da NFC-e %2").arg(nome, nota.numero),
                           itensXml + linhasItens);
            // A missing label or unreadable amount is reported as "ausente".
            const std::optional<Fixo> totalImpresso = valorRotulado(i, QStringLiteral("TOTAL DO CUPOM:"));
            const std::optional<Fixo> subtotal = valorRotulado(i, QStringLiteral("SUBTOTAL DO CUPOM:"));
            if (!totalImpresso || *totalImpresso != nota.vNF)
                r_.violada(inv, QStringLiteral("%1: total impresso %2, vNF da NFC-e %3 é %4")
                                    .arg(nome, totalImpresso ? totalImpresso->texto() : QStringLiteral("ausente"), nota.numero,
                                         nota.vNF.texto()));
            // The subtotal is compared with the sum of the printed item totals, not with the XML.
            if (!subtotal || *subtotal != somaItens)
                r_.violada(inv, QStringLiteral("%1: subtotal impresso %2, itens impressos somam %3")
                                    .arg(nome, subtotal ? subtotal->texto() : QStringLiteral("ausente"), somaItens.texto()));
            // Issued offline, the receipt says so; issued online, it carries the authorisation.
            const bool contingencia = nota.tpEmis == QLatin1String("9");
            if (contem(i, QStringLiteral("EMITIDA EM CONTINGENCIA")) != contingencia)
                r_.violada(inv, QStringLiteral("%1: a NFC-e %2 foi emitida com tpEmis %3 e o DANFE %4 \"EMITIDA EM CONTINGENCIA\"")
                                    .arg(nome, nota.numero, nota.tpEmis,
                                         contingencia ? QStringLiteral("não diz") : QStringLiteral("diz")));
            // An online document carries its protocol on the line after the label; the first word
            // there must equal the row's PROTOCOLO_NFCE.
            if (!contingencia) {
                QString impresso;
                for (int k = 0; k + 1 < i.linhas.size(); ++k)
                    if (i.linhas[k].contains(QLatin1String("PROTOCOLO DE AUTORIZACAO:")))
                        impresso = i.linhas[k + 1].trimmed().section(QLatin1Char(' '), 0, 0);
                if (impresso.isEmpty() || impresso != protocolos[nota.chave])
                    r_.violada(inv, QStringLiteral("%1: protocolo impresso '%2', o da NFC-e %3 é '%4'")
                                        .arg(nome, impresso, nota.numero, protocolos[nota.chave]));
            }
            // Any decoded QR code on any page passes if it starts with "http" and contains the
            // key.
            const bool qrDaChave = std::any_of(i.qr.begin(), i.qr.end(), [&](const QString& q) {
                return q.contains(nota.chave) && q.startsWith(QLatin1String("http"));
            });
            if (!qrDaChave)
                r_.violada(inv, QStringLiteral("%1: QR code não leva à chave %2").arg(nome, nota.chave),
                           i.qr.isEmpty() ? QStringList{QStringLiteral("nenhum QR code decodificado")} : i.qr);
        }
    }

    // Reads the key after the first "CHAVE DE ACESSO" line that is not a "CONSULTE" line. Up to
    // three following digit lines are joined, spaces removed, until 44 digits, stopping at a dash
    // line or any line with other characters. A short or empty result is returned as is and then
    // fails the lookup.
    static QString chaveImpressa(const Impresso& i)
    {
        for (int k = 0; k < i.linhas.size(); ++k) {
            if (!i.linhas[k].contains(QLatin1String("CHAVE DE ACESSO")) || i.linhas[k].contains(QLatin1String("CONSULTE")))
                continue;
            QString digitos;
            for (int j = k + 1; j < i.linhas.size() && j <= k + 3 && digitos.size() < 44; ++j) {
                if (tracos(i.linhas[j]))
                    break;
                QString d = i.linhas[j];
                d.remove(QRegularExpression(QStringLiteral("\\s")));
                if (!d.contains(QRegularExpression(QStringLiteral("^\\d+$"))))
                    break;
                digitos += d;
            }
            return digitos;
        }
        return {};
    }

    // Returns the value after the first line starting with the label, or nullopt when no line has
    // it or its amount cannot be read.
    static std::optional<Fixo> valorRotulado(const Impresso& i, const QString& rotulo)
    {
        for (const QString& l : i.linhas)
            if (l.trimmed().startsWith(rotulo))
                return Fixo::virgula(l.trimmed().mid(rotulo.size()).trimmed());
        return std::nullopt;
    }

    // Includes cancelled coupons and codes marked CANC; callers decide what counts.
    std::vector<Linha> cuponsDoDia(const QDate& dia)
    {
        std::vector<Linha> r;
        for (const Linha& c : cupons_)
            if (c.value(QStringLiteral("DATA")).toDate() == dia)
                r.push_back(c);
        return r;
    }

    // Maps an item's CST and rate to the code used on the printed closing. The listed CSTs become
    // FF, II or NN; any other gives the rate in hundredths of a percent as four digits.
    static QString codigoAliquota(const QString& cst, Fixo aliquota)
    {
        static const QStringList ff{QStringLiteral("060"), QStringLiteral("010"), QStringLiteral("070")};
        static const QStringList ii{QStringLiteral("040"), QStringLiteral("030")};
        static const QStringList nn{QStringLiteral("041"), QStringLiteral("050"), QStringLiteral("051"), QStringLiteral("090")};
        if (ff.contains(cst))
            return QStringLiteral("FF");
        if (ii.contains(cst))
            return QStringLiteral("II");
        if (nn.contains(cst))
            return QStringLiteral("NN");
        // The rate with two places and no separator: 7 % is "0700".
        const qint64 centesimos = aliquota.v / 100;
        // Example: 18,5 % is 185000 in Fixo, 1850 after the division, and prints as "1850".
        return QString::number(centesimos).rightJustified(4, QLatin1Char('0'));
    }

    // Lines "NAME........ 1.234,56" of a section of the printed closing, up to the next title.
    static std::vector<std::pair<QString, QString>> secao(const Impresso& i, const QString& titulo, const QStringList& titulos)
    {
        // Returns (description, amount) pairs. A missing title gives no lines, so every expected
        // sum is then reported as not printed. Lines without an amount are kept with an empty
        // value, so they are reported rather than lost.
        std::vector<std::pair<QString, QString>> r;
        int k = 0;
        while (k < i.linhas.size() && i.linhas[k].trimmed() != titulo)
            ++k;
        if (k == i.linhas.size())
            return r;
        ++k;
        // Dash lines right under the title are its underline and are skipped; the next dash line
        // ends the section.
        while (k < i.linhas.size() && tracos(i.linhas[k]))
            ++k;
        for (; k < i.linhas.size(); ++k) {
            const QString l = i.linhas[k].trimmed();
            if (titulos.contains(l) || tracos(l))
                break;
            if (l.isEmpty())
                continue;
            if (const auto v = linhaValor(l))
                r.push_back(*v);
            else
                r.emplace_back(l, QString());
        }
        return r;
    }

    // "Impressao: dd/mm/yyyy hh:mm:ss" of the cash documents: what came after is not on them.
    static QDateTime momentoImpresso(const Impresso& i)
    {
        // The first timestamp found counts. An absent one gives an invalid QDateTime, which ate()
        // treats as no limit.
        static const QRegularExpression re(QStringLiteral("IMPRESSAO: (\\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}:\\d{2})"));
        for (const QString& l : i.linhas)
            if (const auto m = re.match(l); m.hasMatch())
                return QDateTime::fromString(m.captured(1), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        return {};
    }
    // True when the row's date and time are not after the printed moment; a row of that same day
    // without a valid HORA counts as before it.
    static bool ate(const Linha& l, const QDateTime& momento)
    {
        if (!momento.isValid())
            return true;
        const QDate d = l.value(QStringLiteral("DATA")).toDate();
        const QTime h = l.value(QStringLiteral("HORA")).toTime();
        return d < momento.date() || (d == momento.date() && (!h.isValid() || h <= momento.time()));
    }

    // The date is searched from the label's position onwards, in the first line that contains the
    // label.
    static std::optional<QDate> dataImpressa(const Impresso& i, const QString& antes)
    {
        static const QRegularExpression data(QStringLiteral("(\\d{2}/\\d{2}/\\d{4})"));
        for (const QString& l : i.linhas)
            if (const int p = l.indexOf(antes); p >= 0)
                if (const auto m = data.match(l, p); m.hasMatch())
                    return QDate::fromString(m.captured(1), QStringLiteral("dd/MM/yyyy"));
        return std::nullopt;
    }

    // Each printed line takes out the expected sum with the same description, so a description
    // printed twice is reported the second time as unmatched. Printed descriptions go through
    // semAcentos, so expected keys must already be in that form. Expected sums left over, zero
    // ones included, are reported as not printed.
    void compararLinhas(const QString& inv, const QString& nome, const QString& secaoNome,
                        const std::vector<std::pair<QString, QString>>& impressas, std::map<QString, Fixo> esperadas)
    {
        QStringList problemas;
        std::map<QString, Fixo> restantes = esperadas;
        for (const auto& [descricao, valor] : impressas) {
            const QString d = semAcentos(descricao);
            const auto it = restantes.find(d);
            const std::optional<Fixo> v = Fixo::virgula(valor);
            if (it == restantes.end()) {
                problemas << QStringLiteral("impresso '%1 %2' sem correspondente nas somas").arg(descricao, valor);
                continue;
            }
            if (!v || *v != it->second)
                problemas << QStringLiteral("'%1': impresso '%2', soma das linhas %3").arg(descricao, valor, it->second.texto());
            restantes.erase(it);
        }
        for (const auto& [d, v] : restantes)
            problemas << QStringLiteral("'%1' (%2) não foi impresso").arg(d, v.texto());
        if (!problemas.isEmpty())
            r_.violada(inv, QStringLiteral("%1, %2: difere das somas do dia").arg(nome, secaoNome), problemas);
    }

    // 7. The printed closing summary equals this program's own sums over the movement day.
    void fechamento()
    {
        const QString inv = QStringLiteral("fechamento");
        // The last closing report in print order is the one judged; earlier ones are ignored.
        const Impresso* ultimo = nullptr;
        for (const Impresso& i : impressos_)
            if (contem(i, QStringLiteral("RELATORIO DE CONFERENCIA DE CAIXA")))
                ultimo = &i;
        if (!ultimo)
            return;
        r_.verificada(inv);
        const QString nome = QFileInfo(ultimo->arquivo).fileName();
        const std::optional<QDate> dia = dataImpressa(*ultimo, QStringLiteral("DATA MOVIMENTO:"));
        if (!dia) {
            r_.violada(inv, nome + QStringLiteral(": sem data do movimento"));
            return;
        }
        const QDateTime momento = momentoImpresso(*ultimo);
        std::vector<Linha> cupons;
        // Only coupons of the movement day up to the moment printed on the report count, so sales
        // after the print do not change the expected sums.
        for (const Linha& c : cuponsDoDia(*dia))
            if (ate(c, momento))
                cupons.push_back(c);
        // The four summary lines start at zero, so each is expected on the report even when
        // nothing was sold.
        std::map<QString, Fixo> resumo{{QStringLiteral("TOTAL VENDIDO"), {}}, {QStringLiteral("CANCELAMENTO"), {}},
                                       {QStringLiteral("DESCONTO"), {}}, {QStringLiteral("ACRESCIMO"), {}}};
        std::map<QString, Fixo> formas, aliquotas, outros;
        for (const Linha& c : cupons) {
            const QString codigo = c.value(QStringLiteral("CODIGO")).toString();
            const bool cancelado = c.value(QStringLiteral("CANCELADO")).toInt() == 1;
            const Fixo total = Fixo::sql(c.value(QStringLiteral("VALOR_TOTAL")));
            // A cancelled coupon adds its total to CANCELAMENTO instead of TOTAL VENDIDO, and
            // still contributes the discounts of its live items.
            resumo[cancelado ? QStringLiteral("CANCELAMENTO") : QStringLiteral("TOTAL VENDIDO")] += total;
            // Item discounts and surcharges count on every coupon's live items; the coupon's own
            // only where the coupon stands.
            for (const Linha& i : itens_[codigo]) {
                if (i.value(QStringLiteral("CANCELADO")).toInt() != 0)
                    continue;
                resumo[QStringLiteral("DESCONTO")] += Fixo::sql(i.value(QStringLiteral("VALOR_DESCONTO")));
                resumo[QStringLiteral("ACRESCIMO")] += Fixo::sql(i.value(QStringLiteral("VALOR_ACRESCIMO")));
            }
            if (cancelado)
                continue;
            resumo[QStringLiteral("DESCONTO")] += Fixo::sql(c.value(QStringLiteral("VALOR_DESCONTO")));
            resumo[QStringLiteral("ACRESCIMO")] += Fixo::sql(c.value(QStringLiteral("VALOR_ACRESCIMO")));
            // Forms and rates are summed only for coupons not cancelled; form names are normalised
            // to match the printed ones.
            for (const Linha& f : formas_[codigo])
                formas[semAcentos(f.value(QStringLiteral("FORMA")).toString())] += Fixo::sql(f.value(QStringLiteral("VALOR")));
            for (const Linha& i : itens_[codigo])
                aliquotas[codigoAliquota(i.value(QStringLiteral("CST")).toString(), Fixo::sql(i.value(QStringLiteral("ALIQUOTA"))))] +=
                    Fixo::sql(i.value(QStringLiteral("VALOR_TOTAL")));
        }
        // Non-fiscal entries of that day up to the printed moment, summed by normalised
        // description.
        for (const Linha& n : banco_.linhas(QStringLiteral("select DESCRICAO, VALOR, DATA, HORA from NAO_FISCAL where DATA = ?"), {*dia}))
            if (ate(n, momento))
                outros[semAcentos(n.value(QStringLiteral("DESCRICAO")).toString())] += Fixo::sql(n.value(QStringLiteral("VALOR")));
        const QStringList titulos{QStringLiteral("RESUMO"), QStringLiteral("FORMAS DE PAGAMENTO"), QStringLiteral("ALIQUOTAS"),
                                  QStringLiteral("OUTROS")};
        // Each printed section is compared with its own sums; a section ends at any of the other
        // titles.
        compararLinhas(inv, nome, QStringLiteral("resumo"), secao(*ultimo, QStringLiteral("RESUMO"), titulos), resumo);
        compararLinhas(inv, nome, QStringLiteral("formas de pagamento"),
                       secao(*ultimo, QStringLiteral("FORMAS DE PAGAMENTO"), titulos), formas);
        compararLinhas(inv, nome, QStringLiteral("alíquotas"), secao(*ultimo, QStringLiteral("ALIQUOTAS"), titulos), aliquotas);
        compararLinhas(inv, nome, QStringLiteral("outros"), secao(*ultimo, QStringLiteral("OUTROS"), titulos), outros);
    }

    // 8. The printed period report lists every coupon of the period under its own number and
    // sums like this program does.
    void relatorio()
    {
        const QString inv = QStringLiteral("relatorio");
        // The last period report in print order is judged; either heading identifies one.
        const Impresso* ultimo = nullptr;
        for (const Impresso& i : impressos_)
            if (contem(i, QStringLiteral("VENDAS POR PERIODO")) || contem(i, QStringLiteral("** FORMAS DE PAGAMENTO **")))
                ultimo = &i;
        if (!ultimo)
            return;
        r_.verificada(inv);
        const QString nome = QFileInfo(ultimo->arquivo).fileName();
        static const QRegularExpression periodo(QStringLiteral("DE (\\d{2}/\\d{2}/\\d{4}) ATE (\\d{2}/\\d{2}/\\d{4})"));
        QDate inicio, fim;
        // When an operator line is printed, only that operator's coupons, by COD_CAIXA, are
        // expected.
        std::optional<int> operador;
        static const QRegularExpression linhaOperador(QStringLiteral("^OPERADOR: (\\d+)"));
        for (const QString& l : ultimo->linhas) {
            if (const auto m = periodo.match(l); m.hasMatch()) {
                inicio = QDate::fromString(m.captured(1), QStringLiteral("dd/MM/yyyy"));
                fim = QDate::fromString(m.captured(2), QStringLiteral("dd/MM/yyyy"));
            }
            if (const auto m = linhaOperador.match(l.trimmed()); m.hasMatch())
                operador = m.captured(1).toInt();
        }
        // Without a readable period, nothing else can be compared.
        if (!inicio.isValid()) {
            r_.violada(inv, nome + QStringLiteral(": sem período"));
            return;
        }
        const QDateTime momento = momentoImpresso(*ultimo);
        std::vector<Linha> cupons;
        for (const Linha& c : cupons_) {
            const QDate d = c.value(QStringLiteral("DATA")).toDate();
            if (d >= inicio && d <= fim && ate(c, momento)
                && (!operador || c.value(QStringLiteral("COD_CAIXA")).toInt() == *operador))
                cupons.push_back(c);
        }
        // The list: one line per coupon, a second one for a cancelled coupon.
        std::multiset<QString> esperadas, impressas;
        // Keys are the number without leading zeros plus the total: coupon 000045 of 12,50 gives
        // "45 12,50", and a cancelled one also gives "45 12,50 CANCELADO".
        std::map<QString, QStringList> textoImpresso;
        Fixo vendido, cancelado;
        std::map<QString, Fixo> formas;
        for (const Linha& c : cupons) {
            const bool canc = c.value(QStringLiteral("CANCELADO")).toInt() == 1;
            const Fixo total = Fixo::sql(c.value(QStringLiteral("VALOR_TOTAL")));
            const QString numero = semZerosAEsquerda(c.value(QStringLiteral("NUMERO")).toString());
            esperadas.insert(numero + QLatin1Char(' ') + total.texto());
            if (canc)
                esperadas.insert(numero + QLatin1Char(' ') + total.texto() + QStringLiteral(" CANCELADO"));
            // VENDIDO includes cancelled coupons, whose totals are also added to CANCELAMENTOS;
            // their forms are left out.
            vendido += total;
            if (canc)
                cancelado += total;
            else
                for (const Linha& f : formas_[c.value(QStringLiteral("CODIGO")).toString()])
                    formas[semAcentos(f.value(QStringLiteral("FORMA")).toString())] += Fixo::sql(f.value(QStringLiteral("VALOR")));
        }
        int k = 0;
        const QStringList& ls = ultimo->linhas;
        // The list starts after the "CUPOM HISTORICO" header and its dash underline. Without the
        // header, k runs past the end and nothing is read.
        while (k < ls.size() && !ls[k].contains(QLatin1String("CUPOM HISTORICO")))
            ++k;
        ++k;
        while (k < ls.size() && tracos(ls[k]))
            ++k;
        static const QRegularExpression data(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}$"));
        static const QRegularExpression linhaCupom(QStringLiteral("^(\\S+)\\s+(.*\\S)\\s+(-?[0-9][0-9.,]*)$"));
        for (; k < ls.size(); ++k) {
            const QString l = ls[k].trimmed();
            // Date lines, the short separator, empty lines and "SEM MOVIMENTO" sit inside the
            // list; any other dash-only line ends it.
            if (l.isEmpty() || data.match(l).hasMatch() || l == QLatin1String("--------------") || l == QLatin1String("SEM MOVIMENTO"))
                continue;
            if (tracos(l))
                break;
            const auto m = linhaCupom.match(l);
            if (!m.hasMatch()) {
                // An unreadable line is kept with a prefix, so it makes the two lists differ
                // instead of being lost.
                impressas.insert(QStringLiteral("ilegível: ") + l);
                continue;
            }
            const Fixo valor = Fixo::virgula(m.captured(3)).value_or(Fixo{});
            // The middle text only decides whether this is a coupon's cancellation line.
            const QString chave = semZerosAEsquerda(m.captured(1)) + QLatin1Char(' ') + valor.texto()
                + (m.captured(2).contains(QLatin1String("( - )CANCELADO")) ? QStringLiteral(" CANCELADO") : QString());
            impressas.insert(chave);
            textoImpresso[chave] << l;
        }
        // The report lists expected keys not printed, then printed lines not expected, then every
        // coupon of the period for context.
        if (esperadas != impressas) {
            QStringList d;
            for (const QString& e : esperadas)
                if (!impressas.count(e))
                    d << QStringLiteral("esperado e não impresso: ") + e;
            for (const auto& [e, linhas] : textoImpresso)
                if (!esperadas.count(e))
                    for (const QString& l : linhas)
                        d << QStringLiteral("impresso e não esperado: ") + l;
            for (const Linha& c : cupons)
                d << mostrar(c, {QStringLiteral("CODIGO"), QStringLiteral("NUMERO"), QStringLiteral("VALOR_TOTAL"), QStringLiteral("CANCELADO")});
            r_.violada(inv, nome + QStringLiteral(": lista de cupons difere dos cupons do período (número significativo e valor)"), d);
        }
        // Only descriptions that are exactly SUPRIMENTO or that start with SANGRIA count; other
        // non-fiscal entries stay out of the totals.
        Fixo suprimentos, sangrias;
        for (const Linha& n : banco_.linhas(QStringLiteral("select DESCRICAO, VALOR, DATA, HORA from NAO_FISCAL where DATA >= ? and DATA <= ?"),
                                            {inicio, fim})) {
            if (!ate(n, momento))
                continue;
            const QString d = semAcentos(n.value(QStringLiteral("DESCRICAO")).toString());
            if (d == QLatin1String("SUPRIMENTO"))
                suprimentos += Fixo::sql(n.value(QStringLiteral("VALOR")));
            else if (d.startsWith(QLatin1String("SANGRIA")))
                sangrias += Fixo::sql(n.value(QStringLiteral("VALOR")));
        }
        // Example: vendido 500,00 with 20,00 cancelled, 100,00 supplied and 50,00 withdrawn gives
        // SALDO 500 - 20 + 100 - 50 = 530,00.
        const std::map<QString, Fixo> totais{{QStringLiteral("VENDIDO"), vendido},
                                             {QStringLiteral("CANCELAMENTOS"), cancelado},
                                             {QStringLiteral("SUPRIMENTOS"), suprimentos},
                                             {QStringLiteral("SANGRIAS"), sangrias},
                                             {QStringLiteral("SALDO"), vendido - cancelado + suprimentos - sangrias}};
        std::vector<std::pair<QString, QString>> impressosTotais;
        // A total is a line that starts with its label followed by a dot, e.g. "SALDO......
        // 530,00"; linhaValor then takes the amount.
        for (const QString& l : ls)
            for (const auto& [rotulo, v] : totais)
                if (l.trimmed().startsWith(rotulo + QLatin1Char('.')))
                    if (const auto lv = linhaValor(l))
                        impressosTotais.emplace_back(rotulo, lv->second);
        compararLinhas(inv, nome, QStringLiteral("totais"), impressosTotais, totais);
        std::vector<std::pair<QString, QString>> impressasFormas;
        Fixo somaFormas;
        bool naSecao = false;
        // Reads from the forms heading down to its TOTAL line, skipping dash lines, empty lines
        // and lines without an amount.
        for (const QString& l : ls) {
            if (l.contains(QLatin1String("** FORMAS DE PAGAMENTO **"))) {
                naSecao = true;
                continue;
            }
            if (!naSecao || tracos(l) || l.trimmed().isEmpty())
                continue;
            const auto lv = linhaValor(l);
            if (!lv)
                continue;
            // TOTAL must equal the sum of the expected forms, not of the printed ones.
            if (lv->first == QLatin1String("TOTAL")) {
                const std::optional<Fixo> t = Fixo::virgula(lv->second);
                for (const auto& [f, v] : formas)
                    somaFormas += v;
                if (!t || *t != somaFormas)
                    r_.violada(inv, QStringLiteral("%1: TOTAL das formas impresso %2, soma %3").arg(nome, lv->second, somaFormas.texto()));
                break;
            }
            impressasFormas.push_back(*lv);
        }
        compararLinhas(inv, nome, QStringLiteral("formas de pagamento"), impressasFormas, formas);
    }

    // The data folder and the path of the authority's state file.
    QString pasta_, estado_;
    Banco& banco_;
    Relato& r_;
    std::vector<Linha> cupons_;
    // Index of cupons_ by CODIGO.
    std::map<QString, Linha> cupomPorCodigo_;
    // Keyed by COD_CUPOM, which holds the coupon's CODIGO.
    std::map<QString, std::vector<Linha>> itens_, formas_;
    std::vector<Registro> nfces_;
    // Reading errors by NFCE CODIGO, shown when a document cannot be compared.
    QMap<QString, QString> errosXml_;
    // The "notas" object of the state file: one entry per document the authority holds, keyed by
    // the id shown in reports.
    QJsonObject ledger_;
    bool semLedger_ = false;
    // In print order, as sorted in carregar().
    std::vector<Impresso> impressos_;
};

} // namespace

// Exit status 2 covers bad arguments, missing tools and a database that will not open; otherwise
// it is 0 or 1 from the checks.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString pasta, estado;
    bool quieto = false;
    const QStringList args = app.arguments();
    // Options may come in any order; an option without its value, or anything unknown, prints the
    // usage and exits with 2.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--pasta") && i + 1 < args.size())
            pasta = args[++i];
        else if (args[i] == QLatin1String("--estado") && i + 1 < args.size())
            estado = args[++i];
        else if (args[i] == QLatin1String("--quieto"))
            quieto = true;
        else {
            std::fprintf(stderr, "uso: valdoria-e2e-invariantes --pasta <pasta de dados> [--estado <estado.json>] [--quieto]\n");
            return 2;
        }
    }
    if (pasta.isEmpty()) {
        std::fprintf(stderr, "informe --pasta\n");
        return 2;
    }
    // By default, the state file is sefaz/estado.json under the data folder; if it is missing, the
    // authority check is skipped.
    if (estado.isEmpty())
        estado = QDir(pasta).filePath(QStringLiteral("sefaz/estado.json"));
    // Without them a receipt would read as empty and be judged on nothing.
    for (const char* ferramenta : {"pdftotext", "pdfinfo", "pdftoppm", "zbarimg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(ferramenta)).isEmpty()) {
            std::fprintf(stderr, "%s não está instalado (poppler-utils, zbar-tools)\n", ferramenta);
            return 2;
        }
    // The database is always DATPDV.FDB in the data folder.
    Banco banco(QDir(pasta).filePath(QStringLiteral("DATPDV.FDB")));
    QString erro;
    if (!banco.abrir(erro)) {
        std::fprintf(stderr, "não abriu DATPDV.FDB: %s\n", qPrintable(erro));
        return 2;
    }
    Relato relato(quieto);
    // The checks print violations as they go; the summary line and the exit status come from
    // relato.fim().
    Verificador(pasta, estado, banco, relato).tudo();
    return relato.fim();
}
