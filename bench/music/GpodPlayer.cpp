#include "GpodPlayer.h"

#include <gpod/itdb.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <array>
#include <cstdio>

namespace korvid::bench {

namespace {

const std::array<const char*, 12> kArtists = {"ABBA",     "Björk",       "Sigur Rós",      "Motörhead",
                                              "坂本龍一", "Beyoncé",     "Ólafur Arnalds", "The Beatles",
                                              "Дельфин",  "Mötley Crüe", "AC/DC",          "Zoë Keating"};
const std::array<const char*, 10> kWords = {"Yesterday", "Café",  "Über", "Night", "東京",
                                            "Лето",      "Naïve", "Song", "Blue",  "Ärger"};
const std::array<const char*, 6> kGenres = {"Rock", "Pop", "Électronique", "Jazz", "Klassik", "Ambient"};
const std::array<const char*, 3> kKinds = {"MPEG audio file", "AAC audio file", "MPEG-4 video file"};

gchar* dup(const QString& s) {
    return g_strdup(s.toUtf8().constData());
}

} // namespace

bool writeGpodPlayer(const QString& root, int songs) {
    QDir().mkpath(root + QStringLiteral("/iPod_Control/iTunes"));
    Itdb_iTunesDB* db = itdb_new();
    Itdb_Playlist* mpl = itdb_playlist_new("iPod", FALSE);
    itdb_playlist_set_mpl(mpl);
    itdb_playlist_add(db, mpl, -1);
    std::array<Itdb_Playlist*, 3> lists{};
    for (size_t p = 0; p < lists.size(); ++p) {
        lists[p] = itdb_playlist_new(QStringLiteral("Liste %1 ♫").arg(p).toUtf8().constData(), FALSE);
        itdb_playlist_add(db, lists[p], -1);
    }
    uint32_t state = 12345;
    auto below = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    // Tracks go in at the front, last first: appending walks the whole list each time.
    for (int i = songs - 1; i >= 0; --i) {
        Itdb_Track* t = itdb_track_new();
        const QString artist = QString::fromUtf8(kArtists[below(kArtists.size())]);
        t->title =
            dup(QString::fromUtf8(kWords[below(kWords.size())]) + QLatin1Char(' ') +
                QString::fromUtf8(kWords[below(kWords.size())]) + QLatin1Char(' ') + QString::number(i));
        t->artist = dup(artist);
        t->albumartist = dup(artist);
        t->album = dup(artist + QStringLiteral(" – Album ") + QString::number(below(8)));
        t->genre = g_strdup(kGenres[below(kGenres.size())]);
        t->filetype = g_strdup(kKinds[i % kKinds.size()]);
        if (i % 2)
            t->comment = dup(QStringLiteral("Comment %1 — ok").arg(i));
        if (i % 3)
            t->composer = g_strdup(kArtists[below(kArtists.size())]);
        if (i % 5 == 0)
            t->grouping = dup(QStringLiteral("Group %1").arg(i % 7));
        t->ipod_path = dup(
            QStringLiteral(":iPod_Control:Music:F%1:T%2.mp3").arg(i % 50, 2, 10, QLatin1Char('0')).arg(i));
        t->size = 3000000 + i;
        t->tracklen = 180000 + i;
        t->track_nr = i % 12 + 1;
        t->cd_nr = 1;
        t->year = 1970 + i % 50;
        itdb_track_add(db, t, 0);
        itdb_playlist_add_track(mpl, t, 0);
        if (i % 97 == 0)
            itdb_playlist_add_track(lists[size_t(i) % lists.size()], t, 0);
    }
    GError* error = nullptr;
    itdb_set_mountpoint(db, QFile::encodeName(root).constData());
    const bool ok = itdb_write(db, &error);
    if (!ok)
        std::fprintf(stderr, "ERROR: libgpod: %s\n", error ? error->message : "itdb_write failed");
    if (error)
        g_error_free(error);
    itdb_free(db);
    return ok;
}

} // namespace korvid::bench
