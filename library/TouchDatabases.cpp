// The iPod touch's own music library (MediaLibrary.sqlitedb) as a form of the music database, and
// the choice among the forms a connecter fetched.

#include "FileIsReady.h"
#include "iPodcomponent.h"
#include "MediaLibraryReader.h"

#include <QFileInfo>

namespace korvid {

void TiPod::loadmedialibrary(const QString& mediaLibraryFile) {
    if (!waitForFile(mediaLibraryFile))
        return;
    adoptMediaLibrary(mediaLibraryFile);
}

void TiPod::loadmedialibraryfortouch() {
    const QString path = FProcessInstalledPath + QLatin1String(kMediaLibraryCopy);
    if (!QFileInfo::exists(path))
        return;
    adoptMediaLibrary(path);
}

// The tables are replaced only by a whole library: a failed read leaves them as they were.
void TiPod::adoptMediaLibrary(const QString& path) {
    MediaLibraryContent content = readMediaLibrary(path, decimalPoint_);
    releaseSongs();
    Songs = std::move(content.songs);
    songcount = int32_t(Songs.size());
    playlists = std::move(content.playlists);
    playlistcount = content.playlistcount;
    // No section walk made these tables.
    AmhsdListSongs = {};
    sectionsMet.reset();
    forgetDerivedData();
}

TiPod::TouchDatabase TiPod::touchDatabaseIn(const QString& folder) {
    if (QFileInfo::exists(folder + QLatin1String(kMediaLibraryCopy)))
        return TouchDatabase::MediaLibrary;
    if (QFileInfo::exists(folder + QStringLiteral("icdbt.ant")))
        return TouchDatabase::Compressed;
    if (QFileInfo::exists(folder + QStringLiteral("idbt.ant")))
        return TouchDatabase::Plain;
    return TouchDatabase::None;
}

TiPod::TouchDatabase TiPod::loadtouchdatabase() {
    const TouchDatabase form = touchDatabaseIn(FProcessInstalledPath);
    switch (form) {
    case TouchDatabase::MediaLibrary:
        loadmedialibraryfortouch();
        break;
    case TouchDatabase::Compressed:
        loadtunesfortouch();
        break;
    case TouchDatabase::Plain:
        loadtunesfortouch_b30();
        break;
    case TouchDatabase::None:
        break;
    }
    return form;
}

} // namespace korvid
