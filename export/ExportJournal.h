#pragma once

// The record of finished files the export keeps in the chosen folder (JSON lines, appended as
// files finish, rewritten whole at the end of a run).

#include "ExportFolder.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace korvid::exporting::detail {

// What the journal says about one finished item.
struct Done {
    QString target;
    qint64 sourceSize = -1;
    qint64 sourceModified = 0;
    quint64 hash = 0;
    qint64 targetSize = -1;
    qint64 targetModifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birthNs = 0; // 0 where the file system keeps no birth time
};

// Whether a file is still the one a record names, as far as its birth tells.
bool sameBirth(const Done& d, int dirFd, const char* name);

class Journal {
public:
    // Reads what earlier runs recorded; opens it for appending unless `readOnly`.
    Journal(int destFd, bool readOnly);

    const Done* find(const QString& key) const {
        const auto it = done_.constFind(key);
        return it == done_.constEnd() ? nullptr : &*it;
    }
    const QStringList& temporaries() const { return temps_; }

    void noteTemporary(const QString& path) { append(QJsonObject{{QStringLiteral("tmp"), path}}); }
    void noteDone(const QString& key, const Done& d) {
        done_.insert(key, d);
        append(toJson(key, d));
    }
    void forget(const QString& key) { done_.remove(key); }

    // Rewrites the record with only what holds now, so it does not grow with every run.
    void compact();
    void sync();

private:
    static QJsonObject toJson(const QString& key, const Done& d);
    void read(int fd);
    void append(const QJsonObject& o);

    int destFd_;
    Fd out_;
    QHash<QString, Done> done_;
    QStringList temps_;
    bool appended_ = false;
};

} // namespace korvid::exporting::detail
