#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korvid {

// The text of one profile (INI) file, held line by line so that a change rewrites only the line
// it touches: every other line, comments and bytes that are not valid UTF-8 included, is written
// back exactly as it was read.
//
// Reading follows the Windows profile rules: sections and keys are matched without regard to
// case, the first matching section and the first matching key in it win, a value is the rest
// of the line after the first '=' without surrounding blanks, and one pair of enclosing quotes
// (" or ') is dropped. Lines starting with ';' are comments.
class IniDocument {
public:
    static IniDocument parse(const QByteArray& bytes);
    QByteArray serialize() const;

    std::optional<QString> value(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Adds or replaces a value, appending the section when it is missing. Line breaks inside
    // the texts become blanks, so a value can never add lines of its own. Refuses (false) a
    // key that is empty or holds '=' or starts with '[' or ';', and a section that holds ']':
    // such names could not be read back.
    bool setValue(const QString& section, const QString& key, const QString& value);
    bool removeKey(const QString& section, const QString& key);
    bool removeSection(const QString& section);

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        QByteArray raw; // without its '\n' (a '\r' before it stays part of the line)
        Kind kind = Kind::Other;
        QString name;  // section or key name, trimmed
        QString value; // keys only
    };
    static Line classify(const QByteArray& raw);
    Line newLine(const QByteArray& text) const; // in the file's line-break style
    int findSection(const QString& section) const;
    int sectionEnd(int sectionLine) const;
    int findKey(int sectionLine, const QString& key) const;

    std::vector<Line> lines_;
    bool crlf_ = false;
    bool bom_ = false;
};

} // namespace korvid
