#include "ExportJournal.h"

#include "ExportRun.h"
#include "SafeFiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

namespace korvid::exporting::detail {

namespace {

// A journal larger than this was not written by us for any player that exists.
constexpr qint64 kMaxJournalBytes = qint64(512) << 20;
// Where a record file that is not trusted goes (made unique by the "(n)" rule).
const QString kSetAsideName = QString::fromLatin1(kJournalName) + QStringLiteral(".set-aside");

const QStringList kRecordKeys = {QStringLiteral("k"),  QStringLiteral("t"),  QStringLiteral("ss"),
                                 QStringLiteral("sm"), QStringLiteral("h"),  QStringLiteral("ts"),
                                 QStringLiteral("tm"), QStringLiteral("dv"), QStringLiteral("in"),
                                 QStringLiteral("bt"), QStringLiteral("tg")};
// A tag signature is a short line of printable ASCII.
constexpr qsizetype kMaxSignature = 128;

bool isSignature(const QString& s) {
    return !s.isEmpty() && s.size() <= kMaxSignature &&
           std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

bool isBlankLine(const QByteArray& line) {
    // A power cut can leave zeros where the last lines were being written.
    return std::all_of(line.begin(), line.end(), [](char c) { return c == '\0' || c == '\r'; });
}

// A number the record writes as decimal text (hexadecimal for the hash).
bool number(const QJsonObject& o, const char* key, qint64& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    bool ok = false;
    out = v.toString().toLongLong(&ok);
    return v.isString() && ok;
}

bool unsignedNumber(const QJsonObject& o, const char* key, quint64& out, int base = 10) {
    const QJsonValue v = o.value(QLatin1String(key));
    bool ok = false;
    out = v.toString().toULongLong(&ok, base);
    return v.isString() && ok;
}

bool isTempPath(const QString& path) {
    const QString folder = folderOf(path);
    return isTempName(nameOf(path)) && (folder.isEmpty() || isPlainRelative(folder.chopped(1)));
}

} // namespace

bool isTargetOfKey(const QString& key, const QString& target) {
    const qsizetype newline = key.indexOf(QLatin1Char('\n'));
    if (newline < 0 || key.indexOf(QLatin1Char('\n'), newline + 1) >= 0)
        return false;
    const QString planned = key.mid(newline + 1);
    if (!isPlainRelative(planned) || !isPlainRelative(target) || folderOf(planned) != folderOf(target))
        return false;
    const QString want = nameOf(planned), got = nameOf(target);
    if (got == want)
        return true;
    // The unique rule's form of the name: base(n).ext
    const qsizetype dot = want.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? want : want.left(dot);
    const QString ext = dot < 0 ? QString() : want.mid(dot);
    if (!got.startsWith(base + QLatin1Char('(')) || !got.endsWith(QLatin1Char(')') + ext))
        return false;
    const QStringView n = QStringView(got).mid(base.size() + 1, got.size() - base.size() - ext.size() - 2);
    return !n.isEmpty() && n.size() <= 18 && n[0] != u'0' &&
           std::all_of(n.begin(), n.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

Journal::Journal(int destFd, bool readOnly) : destFd_(destFd) {
    Fd in(::openat(destFd, kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    bool trusted = true;
    if (in.fd >= 0)
        trusted = read(in.fd);
    else if (errno == ELOOP)
        trusted = false; // a link under the record's name
    else if (errno != ENOENT)
        fail(QStringLiteral("cannot read the export record %1: %2")
                 .arg(QLatin1String(kJournalName), systemError()));
    in = Fd();
    if (!trusted) {
        done_.clear();
        temps_.clear();
        needsNewline_ = false;
        setAsideFile(readOnly);
    }
    if (readOnly)
        return;
    out_ = Fd(::openat(destFd, kJournalName,
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    struct stat st {};
    if (out_.fd < 0 || ::fstat(out_.fd, &st) != 0 || !S_ISREG(st.st_mode))
        fail(QStringLiteral("cannot write the export record %1: %2")
                 .arg(QLatin1String(kJournalName),
                      out_.fd < 0 ? systemError() : QStringLiteral("not a plain file")));
    size_ = qint64(st.st_size);
}

void Journal::setAsideFile(bool readOnly) {
    const QString in = pathIn(destFd_);
    QString to = in + kSetAsideName;
    if (readOnly) {
        if (entryExists(to))
            to = MakeUniqueFileName(to);
    } else if (!renameWithoutReplacing(in + QLatin1String(kJournalName), to)) {
        fail(QStringLiteral(
                 "the export record %1 is not one this program can trust, and it cannot be set aside: %2")
                 .arg(QLatin1String(kJournalName), systemError()));
    }
    setAside_ = to.mid(in.size());
}

bool Journal::noteDone(const QString& key, const Done& d) {
    if (!append(toJson(key, d)))
        return false;
    done_.insert(key, d);
    return true;
}

void Journal::restore(const QString& key, const std::optional<Done>& d) {
    if (d)
        done_.insert(key, *d);
    else
        done_.remove(key);
}

void Journal::compact() {
    // A run that found everything done leaves the record as it is: rewriting it would be
    // most of the cost of a run with nothing to do.
    if (out_.fd < 0 || (!appended_ && temps_.isEmpty()))
        return;
    QByteArray text;
    for (auto it = done_.constBegin(); it != done_.constEnd(); ++it)
        text += QJsonDocument(toJson(it.key(), *it)).toJson(QJsonDocument::Compact) + '\n';
    // Written under a name of ours, noted first, so that a run cut off here leaves nothing
    // the next one would not clear away.
    const QString temp = newTempName();
    if (!noteTemporary(temp))
        return; // the appended record stays valid
    const QByteArray fresh = QFile::encodeName(temp);
    Fd out(::openat(destFd_, fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0)
        return;
    if (!writeAll(out.fd, text.constData(), text.size()) || ::fsync(out.fd) != 0 ||
        ::renameat(destFd_, fresh.constData(), destFd_, kJournalName) != 0)
        ::unlinkat(destFd_, fresh.constData(), 0);
}

void Journal::sync() {
    if (out_.fd >= 0 && appended_)
        ::fdatasync(out_.fd);
}

QJsonObject Journal::toJson(const QString& key, const Done& d) {
    QJsonObject o{{QStringLiteral("k"), key},
                  {QStringLiteral("t"), d.target},
                  {QStringLiteral("ss"), QString::number(d.sourceSize)},
                  {QStringLiteral("sm"), QString::number(d.sourceModified)},
                  {QStringLiteral("h"), QString::number(d.hash, 16)},
                  {QStringLiteral("ts"), QString::number(d.targetSize)},
                  {QStringLiteral("tm"), QString::number(d.targetModifiedNs)},
                  {QStringLiteral("dv"), QString::number(d.device)},
                  {QStringLiteral("in"), QString::number(d.inode)},
                  {QStringLiteral("bt"), QString::number(d.birthNs)}};
    if (!d.tags.isEmpty())
        o.insert(QStringLiteral("tg"), d.tags);
    return o;
}

bool Journal::read(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes)
        return false;
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(QStringLiteral("cannot read the export record %1: %2")
                     .arg(QLatin1String(kJournalName), systemError()));
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    if (bytes.isEmpty())
        return true;
    const QList<QByteArray> lines = bytes.split('\n');
    bool any = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size(); // after the last newline: a line cut short, if any
        if (isBlankLine(lines[i]))
            continue;
        if (readLine(lines[i])) {
            any = true;
            continue;
        }
        // A line cut short by an interruption is ignored: the worst it costs is a copy. Any
        // other line that is not a record of ours makes the whole file someone else's.
        if (!last)
            return false;
    }
    needsNewline_ = !bytes.endsWith('\n');
    return any;
}

bool Journal::readLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject o = document.object();
    if (o.size() == 1 && o.value(QStringLiteral("tmp")).isString()) {
        const QString temp = o.value(QStringLiteral("tmp")).toString();
        if (!isTempPath(temp))
            return false;
        temps_.append(temp);
        return true;
    }
    const QStringList keys = o.keys();
    if (!std::all_of(keys.begin(), keys.end(), [](const QString& k) { return kRecordKeys.contains(k); }))
        return false;
    const QString key = o.value(QStringLiteral("k")).toString();
    Done d;
    d.target = o.value(QStringLiteral("t")).toString();
    quint64 hash = 0;
    if (!isTargetOfKey(key, d.target) || !number(o, "ss", d.sourceSize) ||
        !number(o, "sm", d.sourceModified) || !unsignedNumber(o, "h", hash, 16) ||
        !number(o, "ts", d.targetSize) || !number(o, "tm", d.targetModifiedNs) ||
        !unsignedNumber(o, "dv", d.device) || !unsignedNumber(o, "in", d.inode) || d.sourceSize < 0 ||
        d.targetSize < 0)
        return false;
    if (o.contains(QStringLiteral("bt")) && !number(o, "bt", d.birthNs))
        return false;
    if (o.contains(QStringLiteral("tg"))) {
        d.tags = o.value(QStringLiteral("tg")).toString();
        if (!isSignature(d.tags))
            return false;
    }
    d.hash = hash;
    done_.insert(key, d);
    return true;
}

bool Journal::append(const QJsonObject& o) {
    if (out_.fd < 0)
        return true; // a dry run records nothing
    QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    if (needsNewline_)
        line.prepend('\n');
    if (!writeAll(out_.fd, line.constData(), line.size())) {
        // A line written in part would spoil the next one appended: the file goes back to its
        // last whole line.
        const int error = errno;
        if (::ftruncate(out_.fd, off_t(size_)) != 0)
            needsNewline_ = true;
        errno = error;
        return false;
    }
    size_ += line.size();
    needsNewline_ = false;
    appended_ = true;
    return true;
}

} // namespace korvid::exporting::detail
