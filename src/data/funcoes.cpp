/*
 * Stateless helpers for formatting and padding text, validating Brazilian taxpayer numbers, EAN-8
 * codes and e-mail lists, probing whether a host is reachable, and mapping NFC-e CFOP codes and
 * card brands. Each function works only on its arguments. validarEmails is the only one that talks
 * to the user, through the Prompts it is given. pingar is the only one that uses the network, and
 * it blocks while it resolves and connects.
 */
#include "data/funcoes.h"

#include "platform/prompts.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QLocale>
#include <QTcpSocket>
#include <array>

namespace valdoria::data {

namespace {

// Keeps every character not listed in removidos, in order; reserving the input size avoids
// regrowth since the result is never longer.
QString semCaracteres(const QString& texto, QStringView removidos)
{
    QString resultado;
    resultado.reserve(texto.size());
    for (const QChar c : texto) {
        if (!removidos.contains(c))
            resultado.append(c);
    }
    return resultado;
}

} // namespace

QString direita(const QString& texto, int n)
{
    if (n <= 0)
        return {};
    // QString::right already returns the whole text when n is at least its size.
    return texto.right(n);
}

QString formatarCPF(const QString& cpf)
{
    // No length check: mid past the end yields empty, so a short input still gets its separators,
    // and "12345678901" gives "123.456.789-01".
    return cpf.mid(0, 3) + u'.' + cpf.mid(3, 3) + u'.' + cpf.mid(6, 3) + u'-' + cpf.mid(9, 2);
}

QString formatarCNPJ(const QString& cnpj)
{
    return cnpj.mid(0, 2) + u'.' + cnpj.mid(2, 3) + u'.' + cnpj.mid(5, 3) + u'/' + cnpj.mid(8, 4)
        + u'-' + cnpj.mid(12, 2);
}

QString removerPontuacao(const QString& texto)
{
    return semCaracteres(texto, u",./-();");
}

QString removerAcentos(const QString& texto)
{
    static constexpr QStringView acentuados = u"àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ";
    static constexpr QStringView simples = u"aaeouaoaeioucuAAEOUAOAEIOUCU";
    static_assert(acentuados.size() == simples.size());
    QString resultado = texto;
    for (QChar& c : resultado) {
        // The two tables are matched by position, so a letter's index in acentuados picks its
        // plain form: "ação" becomes "acao".
        const qsizetype i = acentuados.indexOf(c);
        if (i >= 0)
            c = simples[i];
    }
    return resultado;
}

QString preencher(const QString& texto, int largura, const QString& lado, bool truncar,
                  const QString& preenchimento)
{
    const qsizetype tamanho = texto.size();
    if (tamanho == largura)
        return texto;
    // A negative width with truncar cuts to an empty text instead of passing a negative count to
    // left.
    if (truncar && largura < tamanho)
        return texto.left(qMax(largura, 0));
    if (largura <= tamanho)
        return texto;

    QString resultado = texto;
    // The running length counts additions, not characters, so a multi-character fill still
    // alternates one addition at a time.
    for (qsizetype atual = tamanho; atual < largura; ++atual) {
        // With "M", text "ab", width 5 and fill "*": running length 2 is even and appends ("ab*"),
        // 3 prepends ("*ab*"), 4 appends ("*ab**"). Any other lado adds nothing and returns the
        // text unchanged.
        if (lado == u"E")
            resultado.prepend(preenchimento);
        else if (lado == u"D")
            resultado.append(preenchimento);
        else if (lado == u"M") {
            if (atual % 2 == 1)
                resultado.prepend(preenchimento);
            else
                resultado.append(preenchimento);
        }
    }
    return resultado;
}

QString dataSQL(const QDate& data)
{
    static constexpr std::array<const char*, 12> meses = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The validity check also keeps month()-1 within 0..11 for the table; day 5 of month 3 gives
    // "05-Mar-" followed by the year padded to four digits.
    if (!data.isValid())
        return {};
    return QStringLiteral("%1-%2-%3")
        .arg(data.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(meses[static_cast<std::size_t>(data.month() - 1)]))
        .arg(data.year(), 4, 10, QLatin1Char('0'));
}

QString inteiroComZeros(qint64 valor, int largura)
{
    // The sign counts towards the width: -42 at width 5 gives "-0042".
    if (valor < 0) {
        // The sign stays in front of the zeros.
        const QString digitos = QString::number(valor).mid(1);
        return u'-' + digitos.rightJustified(largura - 1, u'0');
    }
    return QString::number(valor).rightJustified(largura, u'0');
}

QString trocarCaractere(const QString& texto, QChar caractere, const QString& substituto)
{
    QString resultado;
    resultado.reserve(texto.size());
    for (const QChar c : texto) {
        if (c == caractere)
            resultado.append(substituto);
        else
            resultado.append(c);
    }
    return resultado;
}

QString somenteNumeros(const QString& texto)
{
    QString resultado;
    for (const QChar c : texto) {
        // Only ASCII 0 to 9 are kept; digits of other scripts are dropped.
        if (c >= u'0' && c <= u'9')
            resultado.append(c);
    }
    return resultado;
}

QString limparEmail(const QString& texto)
{
    return semCaracteres(texto, u" \"(),:;<>[\\]");
}

bool validarEmails(const QString& texto, Prompts& prompts)
{
    // Texts of 7 characters or fewer are refused without any message.
    if (texto.size() <= 7)
        return false;

    // The separator message also fires for a text with no ";" and no "@" at all, since a count of
    // zero differs from one.
    if (!texto.contains(u';') && texto.count(u'@') != 1) {
        prompts.message(QStringLiteral("Por favor, separe os e-mails com ponto e vírgula (;)."));
        return false;
    }

    if (!texto.contains(u'.'))
        return false;
    const auto bordaInvalida = [](QChar c) { return c == u'.' || c == u'@'; };
    // Refusing "." and "@" at both ends guarantees that arroba - 1 and arroba + 1 below stay
    // inside the text.
    if (bordaInvalida(texto.front()) || bordaInvalida(texto.back()))
        return false;

    // A list is checked as one text, so only the first "@" is looked at. A text without any
    // "@" (possible in a ";" list) holds no address at all and is rejected.
    const qsizetype arroba = texto.indexOf(u'@');
    if (arroba < 0)
        return false;
    if (texto[arroba + 1] == u'.' || texto[arroba - 1] == u'.')
        return false;

    static constexpr QStringView proibidos =
        u"àâêôûãõáéíóúçüñýÀÂÊÔÛÃÕÁÉÍÓÚÇÜÑÝ*:/\\|#$%&§!()][{}<>˜ˆ´ªº+¹²³";
    for (const QChar c : texto) {
        if (proibidos.contains(c))
            return false;
    }
    return true;
}

// An ICMP echo needs a raw socket (root or CAP_NET_RAW) or, on Linux, a datagram ICMP socket that
// only works when net.ipv4.ping_group_range admits the user, which is off by default. A TCP
// connection attempt needs no privileges anywhere, so the probe tries the web ports 80 and then 443
// with 500 ms each. A refused connection also counts: like an echo reply, it proves that the host
// answered.
bool pingar(const QString& host)
{
    const QString nome = host.trimmed();
    if (nome.isEmpty())
        return false;

    QHostAddress endereco;
    // A literal IP address is used as is; otherwise a blocking DNS lookup runs and its first
    // address is tried.
    if (!endereco.setAddress(nome)) {
        const QHostInfo info = QHostInfo::fromName(nome);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            return false;
        endereco = info.addresses().constFirst();
    }

    for (const quint16 porta : {quint16(80), quint16(443)}) {
        QTcpSocket socket;
        socket.connectToHost(endereco, porta);
        if (socket.waitForConnected(500)) {
            socket.abort();
            return true;
        }
        // Any other error, such as the 500 ms timeout, moves on to the next port; the socket is
        // destroyed at the end of each pass.
        if (socket.error() == QAbstractSocket::ConnectionRefusedError)
            return true;
    }
    return false;
}

QString cfopItemNFCe(const QString& cst, bool producaoPropria, bool posto, const QString& atual)
{
    bool ok = false;
    // Leading blanks and zeros are harmless: " 060" reads as 60.
    const int codigo = cst.trimmed().toInt(&ok);
    // A blank (or unreadable) CST leaves the CFOP as the caller had it; the caller reports the
    // item's invalid CST.
    if (!ok)
        return atual;
    // Own production wins over the CST.
    if (producaoPropria)
        return QStringLiteral("5101");
    switch (codigo) {
    case 0:
    case 20:
    case 40:
    case 41:
    case 51:
        return QStringLiteral("5102");
    default:
        // Every CST outside the five above, such as 60, gives 5656 for a fuel station and 5405
        // otherwise.
        return posto ? QStringLiteral("5656") : QStringLiteral("5405");
    }
}

bool ehInteiro(const QString& texto)
{
    bool ok = false;
    // Base 10 only and within 64 bits, so "0x10" and a 20-digit number both fail; empty text fails
    // too.
    texto.toLongLong(&ok, 10);
    return ok;
}

QString lerArquivoTexto(const QString& arquivo)
{
    QFile file(arquivo);
    // A file that cannot be opened and an empty file both give an empty text.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString valorSQL(double valor)
{
    // Format 'f' with FloatingPointShortest never uses an exponent and always uses "." whatever
    // the locale.
    return QString::number(valor, 'f', QLocale::FloatingPointShortest);
}

bool intToBool(qint64 valor)
{
    // Only positive values are true; zero and negatives are false.
    return valor > 0;
}

int bandeiraCartao(const QString& nome)
{
    struct Bandeira {
        QStringView prefixo;
        int indice;
    };
    // Order matters: "HIPERCARD" must be tested before "HIPER".
    static constexpr std::array<Bandeira, 28> bandeiras = {{
        {u"VISA", 0},        {u"MASTERCARD", 1}, {u"MAESTRO", 1},     {u"AMERICANEXPRESS", 2},
        {u"SOROCRED", 3},    {u"DINERS", 4},     {u"ELO", 5},         {u"HIPERCARD", 6},
        {u"AURA", 7},        {u"CABAL", 8},      {u"ALELO", 9},       {u"BANES", 10},
        {u"CALCARD", 11},    {u"CREDZ", 12},     {u"DISCOVER", 13},   {u"GOODCARD", 14},
        {u"GREENCARD", 15},  {u"HIPER", 16},     {u"JCB", 17},        {u"MAIS", 18},
        {u"MAXVAN", 19},     {u"POLICAR", 20},   {u"REDECOMPRAS", 21}, {u"SODEXO", 22},
        {u"VALECARD", 23},   {u"VEROCHEQUE", 24}, {u"VR", 25},        {u"TICKET", 26},
    }};
    // The first matching prefix wins, so "VISA ELECTRON" gives 0, and MAESTRO shares MASTERCARD's
    // index 1.
    for (const Bandeira& b : bandeiras) {
        if (nome.startsWith(b.prefixo))
            return b.indice;
    }
    // 27 is the index for any brand not listed.
    return 27;
}

bool validarEAN8(const QString& texto)
{
    if (texto.size() != 8)
        return false;
    int soma = 0;
    for (int i = 0; i < 8; ++i) {
        const QChar c = texto[i];
        if (c < u'0' || c > u'9')
            return false;
        // Positions 0 to 6 weigh 3, 1, 3, 1...; for "96385074" the sum is 86, and (10 - 6) % 10 =
        // 4 matches the last digit.
        if (i < 7)
            soma += (c.unicode() - u'0') * (i % 2 == 0 ? 3 : 1);
    }
    return (10 - soma % 10) % 10 == texto[7].unicode() - u'0';
}

namespace {

bool soDigitos(const QString& t)
{
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool repetido(const QString& t)
{
    // Needs a non-empty text; the callers' size checks guarantee it.
    return t.count(t.at(0)) == t.size();
}

// Modulo-11 check digit over the digits with the given weights.
int digitoModulo11(const QString& t, const int* pesos, int n)
{
    int soma = 0;
    for (int i = 0; i < n; ++i)
        soma += (t.at(i).unicode() - u'0') * pesos[i];
    // Remainders 0 and 1 give digit 0, others 11 - remainder: a sum of 105 leaves 6 and gives 5.
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

} // namespace

bool validarCPF(const QString& t)
{
    // The size check comes first, so soDigitos and repetido never see an empty text.
    if (t.size() != 11 || !soDigitos(t) || repetido(t))
        return false;
    static const int p1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int p2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    // The second pass includes the first check digit in its sum, with one more weight.
    return digitoModulo11(t, p1, 9) == t.at(9).unicode() - u'0' && digitoModulo11(t, p2, 10) == t.at(10).unicode() - u'0';
}

bool validarCNPJ(const QString& t)
{
    if (t.size() != 14 || !soDigitos(t) || repetido(t))
        return false;
    static const int p1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    // CNPJ weights restart at 9 after reaching 2, unlike the CPF's single descending run.
    static const int p2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    return digitoModulo11(t, p1, 12) == t.at(12).unicode() - u'0' && digitoModulo11(t, p2, 13) == t.at(13).unicode() - u'0';
}

} // namespace valdoria::data
