/*
 * Keeps an INI file as a vector of lines, each holding its raw bytes plus a kind, name and value
 * worked out by classify. parse splits the bytes at '\n' and records a leading BOM and the
 * line-break style of the first line; serialize writes the raw lines back. Lookups find the first
 * matching section line and scan up to the next section line. Edits insert, replace or erase whole
 * lines, building new ones through newLine so they follow the file's style.
 */
#include "IniDocument.h"

#include <QStringDecoder>

namespace korvid {

namespace {

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString oneLine(QString text) {
    // \r\n is replaced first, so the pair becomes one blank rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Names are looked up as they are written: on one line, without surrounding blanks.
QString cleanName(const QString& name) {
    return oneLine(name).trimmed();
}

QString unquoted(const QString& value) {
    // Only a matching pair at both ends is dropped: "abc" gives abc, while a lone " or 'abc is
    // kept as it is.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

IniDocument::Line IniDocument::newLine(const QByteArray& text) const {
    return classify(crlf_ ? text + '\r' : text);
}

IniDocument::Line IniDocument::classify(const QByteArray& raw) {
    Line line;
    line.raw = raw;
    // a BOM-like sequence inside the file is text, not something to drop
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // Trimming also drops the '\r' that raw keeps in CRLF files.
    const QString text = QString(decode(raw)).trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
        return line;
    if (text.startsWith(QLatin1Char('['))) {
        // The last ']' closes the name, so [a]b] names section a]b. A line with '[' but no ']'
        // after it stays Other.
        const int close = text.lastIndexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Kind::Section;
            line.name = text.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const int eq = text.indexOf(QLatin1Char('='));
    // A line with no '=', or one starting with '=', is left as Other.
    if (eq <= 0)
        return line;
    line.kind = Kind::Key;
    line.name = text.left(eq).trimmed();
    line.value = unquoted(text.mid(eq + 1).trimmed());
    if (line.name.isEmpty())
        line.kind = Kind::Other;
    return line;
}

IniDocument IniDocument::parse(const QByteArray& bytes) {
    IniDocument doc;
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF")) {
        doc.bom_ = true;
        body.remove(0, 3);
    }
    // The first line break alone decides crlf_; a file without breaks counts as LF.
    const int firstBreak = body.indexOf('\n');
    doc.crlf_ = firstBreak > 0 && body.at(firstBreak - 1) == '\r';
    qsizetype start = 0;
    while (start < body.size()) {
        // A final '\n' ends the loop without adding an empty line, and an empty body gives no
        // lines. serialize ends every line with '\n', so a file that lacked a final break gains
        // one.
        qsizetype end = body.indexOf('\n', start);
        if (end < 0)
            end = body.size();
        doc.lines_.push_back(classify(body.mid(start, end - start))); // a '\r' before the break stays
        start = end + 1;
    }
    return doc;
}

QByteArray IniDocument::serialize() const {
    QByteArray out;
    if (bom_)
        out += "\xEF\xBB\xBF";
    for (const Line& line : lines_) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

int IniDocument::findSection(const QString& section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::Section && sameName(lines_[i].name, section))
            return int(i);
    }
    return -1;
}

int IniDocument::sectionEnd(int sectionLine) const {
    // Returns the index of the next section line, or the line count when the section runs to the
    // end.
    size_t i = size_t(sectionLine) + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Section)
        ++i;
    return int(i);
}

int IniDocument::findKey(int sectionLine, const QString& key) const {
    const int end = sectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i) {
        if (lines_[size_t(i)].kind == Kind::Key && sameName(lines_[size_t(i)].name, key))
            return i;
    }
    return -1;
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const {
    const int s = findSection(cleanName(section));
    if (s < 0)
        return std::nullopt;
    const int k = findKey(s, cleanName(key));
    if (k < 0)
        return std::nullopt;
    return lines_[size_t(k)].value;
}

QStringList IniDocument::sections() const {
    QStringList out;
    for (const Line& line : lines_) {
        if (line.kind == Kind::Section)
            out << line.name;
    }
    return out;
}

QStringList IniDocument::keys(const QString& section) const {
    QStringList out;
    const int s = findSection(cleanName(section));
    if (s < 0)
        return out;
    const int end = sectionEnd(s);
    for (int i = s + 1; i < end; ++i) {
        if (lines_[size_t(i)].kind == Kind::Key)
            out << lines_[size_t(i)].name;
    }
    return out;
}

bool IniDocument::setValue(const QString& sectionIn, const QString& keyIn, const QString& valueIn) {
    const QString section = cleanName(sectionIn);
    const QString key = cleanName(keyIn);
    const QString value = oneLine(valueIn).trimmed();
    if (section.contains(QLatin1Char(']')) || key.isEmpty() || key.contains(QLatin1Char('=')) ||
        key.startsWith(QLatin1Char('[')) || key.startsWith(QLatin1Char(';')))
        return false;

    int s = findSection(section);
    if (s < 0) {
        // A blank line separates the new section unless the document is empty or already ends with
        // a blank line.
        if (!lines_.empty() && !lines_.back().raw.trimmed().isEmpty())
            lines_.push_back(newLine({}));
        lines_.push_back(newLine(QByteArray("[") + section.toUtf8() + ']'));
        s = int(lines_.size()) - 1;
    }
    const int k = findKey(s, key);
    // Only the first matching key is rewritten; later duplicates keep their lines.
    if (k >= 0) { // keep the key as the file spells it
        Line& line = lines_[size_t(k)];
        line = newLine(line.name.toUtf8() + '=' + value.toUtf8());
        return true;
    }
    int at = sectionEnd(s);
    // Example: with [a] at 0, x=1 at 1, a blank at 2 and [b] at 3, sectionEnd gives 3, the blank
    // moves it to 2, and the new key lands at 2.
    while (at > s + 1 && lines_[size_t(at - 1)].kind == Kind::Other &&
           lines_[size_t(at - 1)].raw.trimmed().isEmpty())
        --at; // before the blank lines that separate it from the next section
    lines_.insert(lines_.begin() + at, newLine(key.toUtf8() + '=' + value.toUtf8()));
    return true;
}

bool IniDocument::removeKey(const QString& section, const QString& key) {
    const int s = findSection(cleanName(section));
    if (s < 0)
        return false;
    const int k = findKey(s, cleanName(key));
    if (k < 0)
        return false;
    lines_.erase(lines_.begin() + k);
    return true;
}

bool IniDocument::removeSection(const QString& section) {
    const int s = findSection(cleanName(section));
    if (s < 0)
        return false;
    // Erases the header and everything up to the next section, comments and blank lines included.
    // Only the first matching section goes.
    lines_.erase(lines_.begin() + s, lines_.begin() + sectionEnd(s));
    return true;
}

} // namespace korvid
