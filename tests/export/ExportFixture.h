#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

namespace exporttest {

// Every entry below `root` by relative path: a file's content digest, "link -> target" for a
// link, "dir" for a folder. Links are never followed.
QMap<QString, QString> treeDigest(const QString& root);

// Writes a drive player with `sample-player music --with-files` plus `args`; returns its
// description (tracks with their objects and disk paths, playlists).
QJsonObject writeSamplePlayer(const QString& dir, const QStringList& args = {});
// The same from a description given as JSON.
QJsonObject writeSamplePlayerFrom(const QString& dir, const QJsonObject& description);

// A tag object of a sample player's track: `type` as the database numbers them, and its text.
QJsonObject tagObject(int type, const QString& text);
// A player whose songs carry the given (artist, album, title) tags; song i lives in
// iPod_Control/Music/F00/S<i>.mp3 and is 5000 + i bytes long. One user playlist, "../Mix\n",
// holds every song.
QJsonObject taggedPlayer(const QVector<QStringList>& tags);

// Runs ipod-export with `args`; fills the JSON lines of --json output when asked.
int runExport(const QStringList& args, QList<QJsonObject>* lines = nullptr, QByteArray* err = nullptr);

QByteArray readAll(const QString& path);

// A picture the export wrote as a JPEG shows `expected`: the same size, and a mean difference
// per channel within what JPEG's loss leaves.
void expectLooksLike(const QImage& jpeg, const QImage& expected);

// Replaces every song file of a sample player (by its description) with `size` bytes of its own
// pseudo-random content: quicker than having the generator make large files.
void fillSongs(const QString& player, const QJsonObject& description, qint64 size);

} // namespace exporttest
