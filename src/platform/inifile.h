#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace valdoria {

// The "ValdoriaPDV.ini" style of settings file: [Section] and key=value lines, names compared
// without regard to case, order and comments of the file kept when it is written back.
// Saving goes through gravarArquivo: a full disk or a crash leaves either the old or the new file,
// never a truncated one.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(QString path);

    // Reads the file again; a missing file reads as empty.
    bool reload();
    // On failure `error` gets a text naming the file and the reason.
    bool save(QString* error = nullptr) const;
    const QString& path() const { return path_; }

    bool contains(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // A value that is not an integer reads as the default.
    int readInteger(const QString& section, const QString& key, int def = 0) const;
    // Integers: non-zero is true; also accepts true/false words. Anything else reads as the default.
    bool readBool(const QString& section, const QString& key, bool def = false) const;
    // Binary values are stored as a run of hexadecimal digits.
    QByteArray readBinary(const QString& section, const QString& key) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    void writeBinary(const QString& section, const QString& key, const QByteArray& value);

    QStringList sections() const;

private:
    struct Line {
        QString text;      // the line as read (comments, blanks) or rebuilt after a write
        QString section;   // section this line belongs to
        QString key;       // empty for section headers, comments and blanks
        QString value;
    };
    const Line* find(const QString& section, const QString& key) const;
    void parse(const QString& content);

    QString path_;
    std::vector<Line> lines_;
};

} // namespace valdoria
