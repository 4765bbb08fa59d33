/*
 * Provides the test harness for the music and photo-free database loads: each fixture holds a
 * player folder, a TiPod pointed at it and the error texts it reported. A test fills the folder
 * with write() or writeBytes(), then calls load(), which reads the database at dbPath() and
 * appends any report to errors. The PrintTo overloads let failed gtest comparisons print songs and
 * playlists readably.
 */
#pragma once

#include "iPodcomponent.h"
#include "ITunesDbWriter.h"
#include "MusicSample.h"
#include "PlayerTree.h"
#include "TestEnv.h"

#include <QStringList>

namespace korvid::test {

// A player folder written by the sample writer, and a TiPod that reports into `errors`.
struct MusicFixture {
    QString root = freshDir(QStringLiteral("player"));
    TiPod ipod;
    QStringList errors;

    MusicFixture() {
        // Every report from every load is appended in order, so tests compare errors.size()
        // against the number of reports they expect.
        ipod.setErrorReporter([this](const QString& e) { errors << e; });
        ipod.setDrive(root);
    }

    QString dbPath() const { return root + QStringLiteral("/iPod_Control/iTunes/iTunesDB"); }

    void write(const sampleplayer::MusicSample& sample, bool files = false,
               const sampleplayer::ITunesDbOptions& options = {}) {
        // The files flag decides whether the tracks' files are written too, which the tests need
        // for non-empty file sizes.
        sampleplayer::writePlayerTree(root, sample, sampleplayer::writeITunesDB(sample, options),
                                      QStringLiteral("iTunesDB"), {files, false});
    }
    // Overwrites only the database, leaving the rest of the folder, so damaged or empty bytes can
    // replace a good file.
    void writeBytes(const QByteArray& bytes) { sampleplayer::writeFile(dbPath(), bytes); }
    void load() { ipod.loadtunes_b30(dbPath()); }
};

inline sampleplayer::SampleTrack track(int32_t id, const QString& title, const QString& location = {}) {
    sampleplayer::SampleTrack t;
    t.id = id;
    t.objects = {{sampleplayer::Title, title}};
    // An empty location adds no Location object at all.
    if (!location.isEmpty())
        t.objects.append({sampleplayer::Location, location});
    return t;
}

} // namespace korvid::test

namespace korvid {
// Found by gtest through argument-dependent lookup in korvid; rating, counts, dates and ids are
// not printed.
inline void PrintTo(const TSong& s, std::ostream* os) {
    *os << "{" << s.songid << " \"" << s.title.toStdString() << "\" " << s.filename.toStdString() << " "
        << s.filesize.toStdString() << " album=" << s.album.toStdString()
        << " artist=" << s.artist.toStdString() << " genre=" << s.Genre.toStdString()
        << " type=" << s.Filetype.toStdString() << " comment=" << s.Comment.toStdString()
        << " eq=" << s.EQSetting.toStdString() << " composer=" << s.Composer.toStdString()
        << " grouping=" << s.Grouping.toStdString() << " albumartist=" << s.albumartist.toStdString()
        << " track=" << s.tracknumber << " disc=" << s.discnumber << " year=" << s.year << "}";
}
inline void PrintTo(const Tplaylist& p, std::ostream* os) {
    *os << "{\"" << p.name.toStdString() << "\" [";
    for (int32_t id : p.songs)
        *os << id << ' ';
    *os << "]}";
}
} // namespace korvid
