#pragma once

// Hostile databases for the readers' tests: lengths that point anywhere, counts far beyond the
// bytes, many chunks sharing one large region, compression bombs. The layouts are written out
// field by field here, independently of the readers and of the sample writer.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>

#include <fcntl.h>
#include <unistd.h>

namespace korvid::test::crafted {

// A little-endian byte builder whose fields can be patched once their value is known.
class Bytes {
public:
    qsizetype size() const { return data_.size(); }
    const QByteArray& data() const { return data_; }
    Bytes& tag(const char (&t)[5]);
    Bytes& i32(int32_t v);
    Bytes& u16(uint16_t v);
    Bytes& zeros(qsizetype n);
    Bytes& bytes(const QByteArray& b);
    void patch32(qsizetype at, int32_t v);

private:
    QByteArray data_;
};

// Music databases, each with a single section.
// `tracks` tracks of 24 bytes whose header lengths all point at one album string object of
// `stringBytes` bytes behind them.
QByteArray musicTracksSharingOneString(int tracks, int stringBytes);
// `playlists` playlists whose name objects claim a `stringBytes`-byte name running on over the
// playlists behind them (the name text lies behind the last playlist).
QByteArray musicPlaylistsSharingOneName(int playlists, int stringBytes);
// A track list declaring `declared` tracks that holds `realTracks` whole ones, then `padding`
// zero bytes.
QByteArray musicDeclaringMoreTracks(int32_t declared, int realTracks, int padding);
// A track list declaring as many tracks as could be, holding `tracks` tracks each claiming a total length of
// `trackLength` bytes (they overlap when it is below the 20 bytes a track's fields take), then 20 zero bytes.
QByteArray musicOverlappingTracks(int tracks, int32_t trackLength);

// Photo databases, each with a single section.
// `albums` albums of 24 bytes whose name objects all point at one `nameBytes`-byte name behind them.
QByteArray photoAlbumsSharingOneName(int albums, int nameBytes);
// An image list declaring as many images as could be, over `bytes` bytes that all read as the
// value `imageLength`: every image claims that length, so the next one starts that far on.
QByteArray photoRepeatedImages(int32_t imageLength, int bytes);

// A compressed music database: a database header as is, then a zlib stream of `inflatedBytes`
// bytes: a track list that declares as many tracks as the bytes could hold, then zeros.
QByteArray compressedMusicBomb(qint64 inflatedBytes);
// A zlib stream of `bytes` bytes that hardly compress.
QByteArray zlibOfNoise(int bytes);

// Runs `call`; when it has not returned within a generous time it is taken as blocked in an open
// or read of the FIFO at `path`: the test fails, and writers that come and go let the call end.
template <class Call> void withoutBlocking(const QString& path, Call call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return done.get();
    ADD_FAILURE() << "blocked on " << path.toStdString();
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
}

} // namespace korvid::test::crafted
