/*
 * Converts a MusicSample to and from a QJsonObject holding a tracks array and a playlists array.
 * toJson writes every track field except trackNumber, disc and year, and every playlist field.
 * musicSampleFromJson reads the same keys back and uses defaults for absent ones, so a
 * hand-written file may leave most keys out. trackNumber, disc and year come back as 0 after a
 * round trip.
 */
#include "MusicSampleJson.h"

#include <QJsonArray>

namespace sampleplayer {

QJsonObject toJson(const MusicSample& sample) {
    QJsonArray tracks;
    for (const SampleTrack& t : sample.tracks) {
        QJsonArray objects;
        for (const SampleObject& o : t.objects) {
            // Raw objects carry rawSize and no text, while string objects carry text and no
            // rawSize; musicSampleFromJson tells them apart by the presence of rawSize.
            QJsonObject jo{{QStringLiteral("type"), o.type}};
            if (o.isRaw())
                jo.insert(QStringLiteral("rawSize"), o.rawSize);
            else
                jo.insert(QStringLiteral("text"), o.text);
            objects.append(jo);
        }
        tracks.append(QJsonObject{{QStringLiteral("id"), t.id},
                                  {QStringLiteral("fileSize"), double(t.fileSize)},
                                  {QStringLiteral("diskPath"), t.diskPath},
                                  {QStringLiteral("rating"), t.rating},
                                  {QStringLiteral("playCount"), t.playCount},
                                  {QStringLiteral("skipCount"), t.skipCount},
                                  {QStringLiteral("lastPlayed"), double(t.lastPlayed)},
                                  {QStringLiteral("dbid"), QString::number(t.dbid)},
                                  {QStringLiteral("artworkLink"), double(t.artworkLink)},
                                  {QStringLiteral("objects"), objects}});
    }
    QJsonArray playlists;
    for (const SamplePlaylist& p : sample.playlists) {
        QJsonArray ids;
        for (int32_t id : p.ids)
            ids.append(id);
        playlists.append(QJsonObject{{QStringLiteral("name"), p.name},
                                     {QStringLiteral("master"), p.master},
                                     {QStringLiteral("prefsSize"), p.prefsSize},
                                     {QStringLiteral("itemTotalIncludesChild"), p.itemTotalIncludesChild},
                                     {QStringLiteral("ids"), ids}});
    }
    return {{QStringLiteral("tracks"), tracks}, {QStringLiteral("playlists"), playlists}};
}

MusicSample musicSampleFromJson(const QJsonObject& json) {
    MusicSample sample;
    for (const QJsonValue& tv : json.value(QStringLiteral("tracks")).toArray()) {
        const QJsonObject jt = tv.toObject();
        SampleTrack t;
        t.id = jt.value(QStringLiteral("id")).toInt();
        // A missing fileSize reads as -1, so the track gets no file.
        t.fileSize = qint64(jt.value(QStringLiteral("fileSize")).toDouble(-1));
        t.diskPath = jt.value(QStringLiteral("diskPath")).toString();
        t.rating = jt.value(QStringLiteral("rating")).toInt();
        t.playCount = jt.value(QStringLiteral("playCount")).toInt();
        t.skipCount = jt.value(QStringLiteral("skipCount")).toInt();
        t.lastPlayed = uint32_t(jt.value(QStringLiteral("lastPlayed")).toDouble());
        // A missing or non-numeric dbid reads as 0.
        t.dbid = jt.value(QStringLiteral("dbid")).toString().toULongLong();
        t.artworkLink = uint32_t(jt.value(QStringLiteral("artworkLink")).toDouble());
        for (const QJsonValue& ov : jt.value(QStringLiteral("objects")).toArray()) {
            const QJsonObject jo = ov.toObject();
            SampleObject o;
            o.type = jo.value(QStringLiteral("type")).toInt();
            o.text = jo.value(QStringLiteral("text")).toString();
            // A missing rawSize gives -1, which makes a string object. A present rawSize makes the
            // object raw even when text is also given.
            o.rawSize = jo.value(QStringLiteral("rawSize")).toInt(-1);
            t.objects.append(o);
        }
        sample.tracks.append(t);
    }
    for (const QJsonValue& pv : json.value(QStringLiteral("playlists")).toArray()) {
        const QJsonObject jp = pv.toObject();
        SamplePlaylist p;
        p.name = jp.value(QStringLiteral("name")).toString();
        p.master = jp.value(QStringLiteral("master")).toBool();
        // Missing keys take the same defaults as SamplePlaylist's own fields.
        p.prefsSize = jp.value(QStringLiteral("prefsSize")).toInt(0x288);
        p.itemTotalIncludesChild = jp.value(QStringLiteral("itemTotalIncludesChild")).toBool(true);
        for (const QJsonValue& id : jp.value(QStringLiteral("ids")).toArray())
            p.ids.append(id.toInt());
        sample.playlists.append(p);
    }
    return sample;
}

} // namespace sampleplayer
