#pragma once

// The record of finished files the export keeps in the chosen folder (JSON lines, appended as
// files finish, rewritten whole at the end of a run). The record is outside input like
// anything in that folder: what it names is checked before it is believed.

#include "ExportFolder.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvid::exporting::detail {

// What the journal says about one finished item.
struct Done {
    QString target;
    qint64 sourceSize = -1;
    qint64 sourceModified = 0;
    quint64 hash = 0; // of the bytes written
    qint64 targetSize = -1;
    qint64 targetModifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birthNs = 0; // 0 where the file system keeps no birth time
    QString tags;       // tagSignature of the counts written into the copy; empty for an untouched copy
};

// Whether `target` is a name the export could have given the item of `key`: its planned target
// (the key's second line) or that name with the unique rule's "(n)", in the same folder.
bool isTargetOfKey(const QString& key, const QString& target);

class Journal {
public:
    // Reads what earlier runs recorded; opens it for appending unless `readOnly`. A record file
    // that is not one this program wrote, or holds a line that does not hold up, is set aside
    // under a new name (in a read-only run: only named) and the run starts with no records.
    Journal(int destFd, bool readOnly);

    // The name the record found in the folder was set aside under; empty when it was trusted.
    const QString& setAside() const { return setAside_; }

    const Done* find(const QString& key) const {
        const auto it = done_.constFind(key);
        return it == done_.constEnd() ? nullptr : &*it;
    }
    const QStringList& temporaries() const { return temps_; }

    // Each is appended before the file it speaks of is made or named, so that a run cut off
    // at any point leaves a record that tells the next run what is whose. False (errno set)
    // when the line could not be written: the file must then not be made or named.
    bool noteTemporary(const QString& path) { return append(QJsonObject{{QStringLiteral("tmp"), path}}); }
    bool noteDone(const QString& key, const Done& d);
    // Puts back what the record held for `key` in memory, after a noted file was not named.
    void restore(const QString& key, const std::optional<Done>& d);

    // Rewrites the record with only what holds now, so it does not grow with every run.
    void compact();
    void sync();

private:
    static QJsonObject toJson(const QString& key, const Done& d);
    // False when the file is not a record of ours.
    bool read(int fd);
    bool readLine(const QByteArray& line);
    void setAsideFile(bool readOnly);
    bool append(const QJsonObject& o);

    int destFd_;
    Fd out_;
    qint64 size_ = 0; // of the record file as appended so far
    bool needsNewline_ = false;
    QHash<QString, Done> done_;
    QStringList temps_;
    QString setAside_;
    bool appended_ = false;
};

} // namespace korvid::exporting::detail
