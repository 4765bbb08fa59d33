#pragma once

#include "iPodcomponent.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace music {

// What the song table shows (the argument of DisPlaySongs).
enum class ShowMode { All = 0, Albums = 2, Artists = 3, SongIds = 5, FileTypes = 6, Nothing = 7, Search = 8 };

// True when every blank-separated word of `search` occurs in `field`, ignoring the case of the
// letters A to Z. Runs of blanks separate nothing.
bool SearchFunc(const QString& search, const QString& field);

// The indices of the songs to show, in table order. `pump` is called now and then during a
// search so that the window keeps answering.
// When the library changes inside the pump the indices mean nothing; such a pump throws to end
// the walk.
QVector<int> songsToShow(const korvid::TiPod& ipod, ShowMode mode, const QStringList& list,
                         const std::function<void()>& pump = {});

// The notifier text after a show; empty when the mode has none. For the playlist filter,
// `selectedPlaylists` are the names picked in the list (the identifiers are in `list`).
QString showCountText(ShowMode mode, const QStringList& list, int rows, int total,
                      const QStringList& selectedPlaylists = {});

// "0 file Selected", "1 file Selected", "12 files Selected".
QString selectedCountText(int selected);

// The notifier's one line: texts over 46 code units are cut there and followed by "...".
QString notifierText(const QString& text);

// The identifiers of the songs of the named playlists (names compared as the lists compare),
// as decimal texts, in playlist order, duplicates kept.
QStringList playlistSongIds(const korvid::TiPod& ipod, const QStringList& names);

} // namespace music
