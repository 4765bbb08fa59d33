/*
 * Reads /proc/self/mountinfo in chunks up to a cap and splits it at newlines, and parseLine turns
 * each line into a MountEntry. Lines with the wrong layout are dropped.
 */
#include "MountTable.h"

#include <QFile>
#include <QList>

namespace korvid {

namespace {

constexpr qint64 kMaxMountInfo = 16 * 1024 * 1024;

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

QString unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // Only a backslash followed by three octal digits is an escape, so "\040" becomes a space
        // (4*8 = 32).
        if (c == '\\' && i + 3 < field.size() && isOctal(field.at(i + 1)) && isOctal(field.at(i + 2)) &&
            isOctal(field.at(i + 3))) {
            const int value =
                (field.at(i + 1) - '0') * 64 + (field.at(i + 2) - '0') * 8 + (field.at(i + 3) - '0');
            // Three octal digits reach 511; above 0xFF the backslash and digits are kept as text.
            if (value <= 0xFF) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += c;
    }
    return QFile::decodeName(out);
}

bool parseUnsigned(const QByteArray& text, unsigned* out) {
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    if (!ok || text.isEmpty() || text.front() == '+' || text.front() == '-')
        return false;
    *out = v;
    return true;
}

bool parseLine(const QByteArray& line, MountEntry* e) {
    const QList<QByteArray> f = line.split(' ');
    // at least: 6 fixed fields, the "-" separator and 3 fields after it
    if (f.size() < 10)
        return false;
    qsizetype dash = -1;
    // The search starts past the six fixed fields. In "36 35 98:0 /a /b rw shared:1 - ext4
    // /dev/sda1 rw" the dash is field 7, giving type ext4 and source /dev/sda1.
    for (qsizetype i = 6; i < f.size(); ++i) {
        if (f.at(i) == "-") {
            dash = i;
            break;
        }
    }
    if (dash < 0 || f.size() - dash < 4)
        return false;
    unsigned id = 0, parent = 0;
    if (!parseUnsigned(f.at(0), &id) || !parseUnsigned(f.at(1), &parent))
        return false;
    const QList<QByteArray> dev = f.at(2).split(':');
    if (dev.size() != 2 || !parseUnsigned(dev.at(0), &e->major) || !parseUnsigned(dev.at(1), &e->minor))
        return false;
    e->mountId = int(id);
    e->parentId = int(parent);
    e->root = unescape(f.at(3));
    e->mountPoint = unescape(f.at(4));
    e->fsType = unescape(f.at(dash + 1));
    e->source = unescape(f.at(dash + 2));
    return !e->mountPoint.isEmpty();
}

} // namespace

std::vector<MountEntry> parseMountInfo(const QByteArray& text) {
    std::vector<MountEntry> out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        // A last line without a newline ends at the end of the text.
        if (end < 0)
            end = text.size();
        MountEntry e;
        if (parseLine(text.mid(start, end - start), &e))
            out.push_back(std::move(e));
        start = end + 1;
    }
    return out;
}

std::vector<MountEntry> readMountTable() {
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    // A proc file has no size; read until it ends.
    QByteArray text;
    while (text.size() < kMaxMountInfo) {
        const QByteArray chunk = f.read(65536);
        if (chunk.isEmpty())
            break;
        text += chunk;
    }
    return parseMountInfo(text);
}

} // namespace korvid
