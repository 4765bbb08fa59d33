// gpod-music-peer write DIR | read DIR
// write: builds a player database with libgpod (about 200 tracks with non-ASCII tags and two
//        user playlists) under DIR and prints what it wrote as JSON.
// read:  parses DIR's database with libgpod and prints what it found, in the same form.

#include <gpod/itdb.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>

namespace {

// Null tag pointers become null QStrings instead of being passed to fromUtf8.
QString s(const gchar* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Reports tracks and playlists in the database's own list order, with playlist members given by
// track id.
QJsonObject describe(Itdb_iTunesDB* db) {
    QJsonArray tracks;
    for (GList* l = db->tracks; l; l = l->next) {
        auto* t = static_cast<Itdb_Track*>(l->data);
        tracks.append(QJsonObject{{QStringLiteral("id"), qint64(t->id)},
                                  {QStringLiteral("title"), s(t->title)},
                                  {QStringLiteral("artist"), s(t->artist)},
                                  {QStringLiteral("album"), s(t->album)},
                                  {QStringLiteral("genre"), s(t->genre)},
                                  {QStringLiteral("albumartist"), s(t->albumartist)},
                                  {QStringLiteral("track"), t->track_nr},
                                  {QStringLiteral("disc"), t->cd_nr},
                                  {QStringLiteral("year"), t->year},
                                  {QStringLiteral("filetype"), s(t->filetype)},
                                  {QStringLiteral("comment"), s(t->comment)},
                                  {QStringLiteral("composer"), s(t->composer)},
                                  {QStringLiteral("grouping"), s(t->grouping)},
                                  {QStringLiteral("location"), s(t->ipod_path)}});
    }
    QJsonArray playlists;
    for (GList* l = db->playlists; l; l = l->next) {
        auto* p = static_cast<Itdb_Playlist*>(l->data);
        QJsonArray ids;
        for (GList* m = p->members; m; m = m->next)
            ids.append(qint64(static_cast<Itdb_Track*>(m->data)->id));
        playlists.append(QJsonObject{{QStringLiteral("name"), s(p->name)},
                                     {QStringLiteral("master"), bool(itdb_playlist_is_mpl(p))},
                                     {QStringLiteral("podcasts"), bool(itdb_playlist_is_podcasts(p))},
                                     {QStringLiteral("ids"), ids}});
    }
    return {{QStringLiteral("tracks"), tracks}, {QStringLiteral("playlists"), playlists}};
}

// Six entries each, picked by i % 6, in several scripts, so the tags carry multi-byte UTF-8.
const char* const kArtists[] = {"Sigur Rós", "Björk", "坂本龍一", "Motörhead", "Дельфин", "The Band"};
const char* const kWords[] = {"Été", "Nacht", "夜", "Ça va", "Łódź", "Song"};

// The master playlist is added first, then the two user playlists. Each of the 200 tracks joins
// the master playlist.
Itdb_iTunesDB* build() {
    Itdb_iTunesDB* db = itdb_new();
    Itdb_Playlist* mpl = itdb_playlist_new("iPod", FALSE);
    itdb_playlist_set_mpl(mpl);
    itdb_playlist_add(db, mpl, -1);
    Itdb_Playlist* first = itdb_playlist_new("Lieblingsstücke ♥", FALSE);
    Itdb_Playlist* second = itdb_playlist_new("Road trip", FALSE);
    itdb_playlist_add(db, first, -1);
    itdb_playlist_add(db, second, -1);
    for (int i = 0; i < 200; ++i) {
        Itdb_Track* t = itdb_track_new();
        // i = 7 gives title 'Nacht 7' and artist 'Björk'.
        const QString title = QString::fromUtf8(kWords[i % 6]) + QStringLiteral(" ") + QString::number(i);
        t->title = g_strdup(title.toUtf8().constData());
        t->artist = g_strdup(kArtists[i % 6]);
        t->album = g_strdup(QStringLiteral("Album %1 – ünï").arg(i % 9).toUtf8().constData());
        t->genre = g_strdup(i % 2 ? "Électro" : "Rock");
        t->filetype = g_strdup(i % 3 ? "MPEG audio file" : "AAC audio file");
        // Comment is unset when i % 4 == 0 and composer when i % 5 == 0, so readers must cope with
        // missing strings.
        if (i % 4)
            t->comment = g_strdup(QStringLiteral("comment %1 “quoted”").arg(i).toUtf8().constData());
        if (i % 5)
            t->composer = g_strdup(kArtists[(i + 2) % 6]);
        // i = 7 gives ':iPod_Control:Music:F07:T7.mp3'; the folder number is i % 20, padded to two
        // digits.
        t->ipod_path = g_strdup(QStringLiteral(":iPod_Control:Music:F%1:T%2.mp3")
                                    .arg(i % 20, 2, 10, QLatin1Char('0'))
                                    .arg(i)
                                    .toUtf8()
                                    .constData());
        // Album artist is unset when i % 4 == 2 and 'Various Artists' when i % 8 == 1. The two
        // cases never overlap, since the first needs an even i and the second an odd one.
        if (i % 4 != 2)
            t->albumartist = g_strdup(i % 8 == 1 ? "Various Artists" : kArtists[i % 6]);
        t->track_nr = i % 12 + 1;
        t->cd_nr = i % 5 == 0 ? 2 : 1;
        // Year is 0 when i % 13 == 4 (i = 4, 17, …); otherwise it is 1950 + i % 70, so i = 75
        // gives 1955.
        t->year = i % 13 == 4 ? 0 : 1950 + i % 70;
        t->size = 1000 + i;
        t->tracklen = 1000 * i;
        itdb_track_add(db, t, -1);
        itdb_playlist_add_track(mpl, t, -1);
        // The first playlist gets i = 0, 3, …, 198: 67 tracks in order.
        if (i % 3 == 0)
            itdb_playlist_add_track(first, t, -1);
        // The second playlist gets i = 1, 8, …, 197: 29 tracks, and inserting at position 0 leaves
        // 197 first.
        if (i % 7 == 1)
            itdb_playlist_add_track(second, t, 0); // reversed order
    }
    return db;
}

} // namespace

// Exits 2 on bad usage, 1 when libgpod fails to write or parse, and 0 after printing the JSON.
int main(int argc, char** argv) {
    if (argc != 3 || (QByteArray(argv[1]) != "write" && QByteArray(argv[1]) != "read")) {
        std::fprintf(stderr, "Usage: gpod-music-peer write|read DIR\n");
        return 2;
    }
    GError* error = nullptr;
    Itdb_iTunesDB* db = nullptr;
    if (QByteArray(argv[1]) == "write") {
        // The iTunes folder is created under DIR before writing, and DIR becomes the mount point
        // libgpod writes under.
        QDir().mkpath(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/iPod_Control/iTunes"));
        db = build();
        itdb_set_mountpoint(db, argv[2]);
        if (!itdb_write(db, &error)) {
            std::fprintf(stderr, "ERROR: %s\n", error ? error->message : "itdb_write failed");
            return 1;
        }
    } else {
        db = itdb_parse(argv[2], &error);
        if (!db) {
            std::fprintf(stderr, "ERROR: %s\n", error ? error->message : "itdb_parse failed");
            return 1;
        }
    }
    // In write mode describe runs after itdb_write, so the JSON shows the database as it stands
    // once written. The output is one compact document on stdout for the test to parse.
    const QByteArray json = QJsonDocument(describe(db)).toJson(QJsonDocument::Compact);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    itdb_free(db);
    return 0;
}
