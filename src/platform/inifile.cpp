/*
 * Keeps a settings file as an ordered list of lines, each tagged with the section it falls under
 * and, for key=value lines, its key and unquoted value. Reads search that list. Writes change a
 * line in place or insert one, leaving comments, blanks and order untouched. save joins the texts
 * with CRLF and hands them to gravarArquivo, which replaces the file whole.
 */
#include "inifile.h"

#include "gravacaoarquivo.h"

#include <QFile>

namespace valdoria {

IniFile::IniFile(QString path) : path_(std::move(path)) { reload(); }

bool IniFile::reload()
{
    // Cleared before the open, so a file that cannot be opened leaves no stale values and reads as
    // empty.
    lines_.clear();
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    parse(QString::fromUtf8(f.readAll()));
    return true;
}

void IniFile::parse(const QString& content)
{
    QString section;
    const QStringList rows = content.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QString raw = rows.at(i);
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        // A trailing newline leaves one empty last piece after the split; dropping it keeps each
        // save from adding a blank line.
        if (i == rows.size() - 1 && raw.isEmpty())
            break;
        const QString t = raw.trimmed();
        // Every row is kept, comments and blanks included, under the section seen so far; rows
        // before any header have an empty section.
        Line line{raw, section, {}, {}};
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            section = t.mid(1, t.size() - 2).trimmed();
            line.section = section;
        } else if (!t.startsWith(QLatin1Char(';')) && t.contains(QLatin1Char('='))) {
            const auto eq = t.indexOf(QLatin1Char('='));
            line.key = t.left(eq).trimmed();
            QString v = t.mid(eq + 1).trimmed();
            // A value wrapped in matching double or single quotes loses them: key="a b" reads as a
            // b.
            if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                                  || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
                v = v.mid(1, v.size() - 2);
            line.value = v;
        }
        lines_.push_back(line);
    }
}

const IniFile::Line* IniFile::find(const QString& section, const QString& key) const
{
    // When a key repeats within a section, the first line wins.
    for (const Line& l : lines_)
        if (!l.key.isEmpty() && l.section.compare(section, Qt::CaseInsensitive) == 0
            && l.key.compare(key, Qt::CaseInsensitive) == 0)
            return &l;
    return nullptr;
}

bool IniFile::contains(const QString& section, const QString& key) const
{
    return find(section, key) != nullptr;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const Line* l = find(section, key);
    return l ? l->value : def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    const Line* l = find(section, key);
    if (!l)
        return def;
    bool ok = false;
    QString v = l->value;
    // A leading '$' marks hexadecimal: "$1F" reads as 31.
    const int n = v.startsWith(QLatin1String("$")) ? v.mid(1).toInt(&ok, 16) : v.toInt(&ok);
    return ok ? n : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const Line* l = find(section, key);
    if (!l)
        return def;
    bool ok = false;
    // Numbers are tried first, so "2" is true and "0" false; only after that are the words
    // checked.
    const int n = l->value.toInt(&ok);
    if (ok)
        return n != 0;
    if (l->value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (l->value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

QByteArray IniFile::readBinary(const QString& section, const QString& key) const
{
    return QByteArray::fromHex(readString(section, key).toLatin1());
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    for (Line& l : lines_)
        if (!l.key.isEmpty() && l.section.compare(section, Qt::CaseInsensitive) == 0
            && l.key.compare(key, Qt::CaseInsensitive) == 0) {
            l.value = value;
            // Only the first match changes, and its rebuilt text drops any quotes or spacing the
            // line had.
            l.text = l.key + QLatin1Char('=') + value;
            return;
        }
    // New key: after the last line of its section, or in a new section at the end.
    qsizetype insertAt = -1;
    // insertAt ends one past the last non-blank line of the section, so a blank line before the
    // next section stays after the new key.
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i)
        if (lines_[i].section.compare(section, Qt::CaseInsensitive) == 0
            && !lines_[i].text.trimmed().isEmpty())
            insertAt = i + 1;
    Line line{key + QLatin1Char('=') + value, section, key, value};
    if (insertAt < 0) {
        // A blank line separates the new section from earlier content, unless the file already
        // ends in one.
        if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty())
            lines_.push_back(Line{QString(), lines_.back().section, {}, {}});
        lines_.push_back(Line{QLatin1Char('[') + section + QLatin1Char(']'), section, {}, {}});
        lines_.push_back(line);
    } else {
        lines_.insert(lines_.begin() + insertAt, line);
    }
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeBinary(const QString& section, const QString& key, const QByteArray& value)
{
    // Stored as upper-case hex, two digits per byte, which readBinary decodes.
    writeString(section, key, QString::fromLatin1(value.toHex().toUpper()));
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Line& l : lines_)
        if (l.key.isEmpty() && !l.section.isEmpty()
            && !out.contains(l.section, Qt::CaseInsensitive))
            out << l.section;
    return out;
}

bool IniFile::save(QString* error) const
{
    QString content;
    for (const Line& l : lines_)
        content += l.text + QLatin1String("\r\n");
    const QString e = gravarArquivo(path_, content.toUtf8());
    if (error)
        *error = e;
    return e.isEmpty();
}

} // namespace valdoria
