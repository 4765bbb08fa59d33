#pragma once

// A library written by the sample writer into a folder as a connecter's local copy ("mlbt.ant"
// with its journal files), and what a reader of it must find, worked out from the sample alone.

#include "iPodcomponent.h"
#include "MediaLibraryWriter.h"
#include "MusicFixture.h"
#include "SizeText.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace korvid::test {

struct MediaLibraryFixture {
    QString folder = freshDir(QStringLiteral("copy")) + u'/';
    TiPod ipod;

    MediaLibraryFixture() { ipod.setProcessInstalledPath(folder); }
    QString path() const { return folder + QLatin1String(TiPod::kMediaLibraryCopy); }

    void write(const sampleplayer::MediaLibrarySample& sample, sampleplayer::MediaLayout layout) {
        sampleplayer::writeMediaLibrary(path(), sample, layout);
    }

    // Name -> checksum of every file in the folder.
    QMap<QString, QByteArray> files() const {
        QMap<QString, QByteArray> sums;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            QFile f(folder + name);
            QCryptographicHash h(QCryptographicHash::Sha256);
            if (f.open(QIODevice::ReadOnly) && h.addData(&f))
                sums.insert(name, h.result());
        }
        return sums;
    }
};

// A library made by running `sql` on a fresh file at `path`.
inline void craft(const QString& path, const QByteArray& sql) {
    QFile::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    const std::string why = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << why;
}

inline sampleplayer::MusicSampleOptions librarySongs(int songs = 24, uint32_t seed = 3) {
    sampleplayer::MusicSampleOptions o;
    o.songs = songs;
    o.playlists = 3;
    o.seed = seed;
    o.minFileSize = 1000;
    o.maxFileSize = 5'000'000;
    return o;
}

// The items a reader finds, in the order it lists them (by key, as the table keeps them).
inline QVector<sampleplayer::MediaItem> itemsInTableOrder(const sampleplayer::MediaLibrarySample& sample) {
    QVector<sampleplayer::MediaItem> items;
    for (const sampleplayer::MediaItem& item : sample.items)
        if (!item.deletedInJournal)
            items.append(item);
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return items;
}

inline QString expectedPath(const sampleplayer::MediaItem& item) {
    if (!item.onDevice())
        return {};
    return u':' + QString(item.basePath).replace(u'/', u':') + u':' + item.location;
}

} // namespace korvid::test
