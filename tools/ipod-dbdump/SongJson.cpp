#include "SongJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace dbdump {

QJsonObject songJson(const korvid::TSong& s) {
    return {
        {QStringLiteral("title"), s.title},         {QStringLiteral("filename"), s.filename},
        {QStringLiteral("filesize"), s.filesize},   {QStringLiteral("album"), s.album},
        {QStringLiteral("artist"), s.artist},       {QStringLiteral("Genre"), s.Genre},
        {QStringLiteral("Filetype"), s.Filetype},   {QStringLiteral("Comment"), s.Comment},
        {QStringLiteral("EQSetting"), s.EQSetting}, {QStringLiteral("Composer"), s.Composer},
        {QStringLiteral("Grouping"), s.Grouping},   {QStringLiteral("songid"), s.songid},
        {QStringLiteral("playcount"), s.playcount}, {QStringLiteral("lastplayed"), s.lastplayed},
    };
}

QJsonObject playlistJson(const korvid::Tplaylist& p) {
    QJsonArray songs;
    for (int32_t id : p.songs)
        songs.append(id);
    return {{QStringLiteral("playlist"), p.name}, {QStringLiteral("songs"), songs}};
}

void printLine(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

} // namespace dbdump
