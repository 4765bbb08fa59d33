#include "ExportJournal.h"

#include "ExportRun.h"

#include <QFile>
#include <QJsonDocument>

#include <cerrno>

#include <fcntl.h>

namespace korvid::exporting::detail {

namespace {

// A journal larger than this was not written by us for any player that exists.
constexpr qint64 kMaxJournalBytes = qint64(512) << 20;

} // namespace

bool sameBirth(const Done& d, int dirFd, const char* name) {
    return d.birthNs == 0 || birthNs(dirFd, name) == d.birthNs;
}

Journal::Journal(int destFd, bool readOnly) : destFd_(destFd) {
    Fd in(::openat(destFd, kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (in.fd < 0 && errno != ENOENT)
        fail(QStringLiteral("cannot read the export record %1: %2")
                 .arg(QLatin1String(kJournalName), systemError()));
    if (in.fd >= 0)
        read(in.fd);
    if (readOnly)
        return;
    out_ = Fd(::openat(destFd, kJournalName,
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    struct stat st {};
    if (out_.fd < 0 || ::fstat(out_.fd, &st) != 0 || !S_ISREG(st.st_mode))
        fail(QStringLiteral("cannot write the export record %1: %2")
                 .arg(QLatin1String(kJournalName),
                      out_.fd < 0 ? systemError() : QStringLiteral("not a plain file")));
}

void Journal::compact() {
    // A run that found everything done leaves the record as it is: rewriting it would be
    // most of the cost of a run with nothing to do.
    if (out_.fd < 0 || (!appended_ && temps_.isEmpty()))
        return;
    QByteArray text;
    for (auto it = done_.constBegin(); it != done_.constEnd(); ++it)
        text += QJsonDocument(toJson(it.key(), *it)).toJson(QJsonDocument::Compact) + '\n';
    const QByteArray fresh = QByteArray(kJournalName) + ".new";
    ::unlinkat(destFd_, fresh.constData(), 0);
    Fd out(::openat(destFd_, fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0 || !writeAll(out.fd, text.constData(), text.size()) || ::fsync(out.fd) != 0) {
        ::unlinkat(destFd_, fresh.constData(), 0);
        return; // the appended record stays valid
    }
    ::renameat(destFd_, fresh.constData(), destFd_, kJournalName);
}

void Journal::sync() {
    if (out_.fd >= 0 && appended_)
        ::fdatasync(out_.fd);
}

QJsonObject Journal::toJson(const QString& key, const Done& d) {
    return {{QStringLiteral("k"), key},
            {QStringLiteral("t"), d.target},
            {QStringLiteral("ss"), QString::number(d.sourceSize)},
            {QStringLiteral("sm"), QString::number(d.sourceModified)},
            {QStringLiteral("h"), QString::number(d.hash, 16)},
            {QStringLiteral("ts"), QString::number(d.targetSize)},
            {QStringLiteral("tm"), QString::number(d.targetModifiedNs)},
            {QStringLiteral("dv"), QString::number(d.device)},
            {QStringLiteral("in"), QString::number(d.inode)},
            {QStringLiteral("bt"), QString::number(d.birthNs)}};
}

void Journal::read(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes)
        fail(QStringLiteral("the export record %1 is not one this program wrote")
                 .arg(QLatin1String(kJournalName)));
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    // A line cut short by an interruption is ignored: the worst it costs is a copy. A file
    // of that name holding no line of ours is someone else's, and is not appended to.
    bool ours = bytes.isEmpty();
    for (const QByteArray& line : bytes.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        ours = ours || !o.isEmpty();
        if (o.contains(QStringLiteral("tmp"))) {
            temps_.append(o.value(QStringLiteral("tmp")).toString());
            continue;
        }
        const QString key = o.value(QStringLiteral("k")).toString();
        if (key.isEmpty())
            continue;
        auto num = [&o](const char* name) {
            return o.value(QLatin1String(name)).toString().toLongLong();
        };
        Done d;
        d.target = o.value(QStringLiteral("t")).toString();
        if (!isPlainRelative(d.target))
            continue;
        d.sourceSize = num("ss");
        d.sourceModified = num("sm");
        d.hash = o.value(QStringLiteral("h")).toString().toULongLong(nullptr, 16);
        d.targetSize = num("ts");
        d.targetModifiedNs = num("tm");
        d.device = quint64(num("dv"));
        d.inode = quint64(num("in"));
        d.birthNs = o.contains(QStringLiteral("bt")) ? num("bt") : 0;
        done_.insert(key, d);
    }
    if (!ours)
        fail(QStringLiteral("%1 in the target folder is not a record this program wrote; move it away")
                 .arg(QLatin1String(kJournalName)));
}

void Journal::append(const QJsonObject& o) {
    if (out_.fd < 0)
        return;
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    writeAll(out_.fd, line.constData(), line.size());
    appended_ = true;
}

} // namespace korvid::exporting::detail
