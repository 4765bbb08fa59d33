#pragma once

// The thumbnail stores whose layout is known by their number (the F<number>_ of a store's file
// name), per player family. The size table knows a picture by its byte size alone; a few stores
// share a size with another layout, or keep their pictures big-endian or turned, and only the
// number (and the player's model, where it tells it) says so.

#include "ThumbnailGeometry.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>

namespace korvid {

enum class StorePixels {
    Rgb565Le,
    Rgb565Be,
    Rgb555Le,       // the phones' stores
    UyvyInterlaced, // even lines in the first half of the rows, odd lines in the second
    Planar420,      // luma plane, then half-width Cb and Cr planes
};

// The player families whose photo stores are known; `Unknown` when the player does not say.
enum class PlayerFamily { Unknown, Photo, Video, Nano1, Nano2, Nano3, Nano4, Nano5, Classic, Touch };

// How a store's picture records place a picture inside the stored frame.
enum class PaddingRule {
    Bars,       // the record's paddings are equal bars on both sides, cut off when shown
    RowsFromTop // rows from the top of the frame; the record's paddings only shorten them
};

struct ThumbnailFormat {
    int32_t number; // F<number>_ in the store's file name
    PlayerFamily family;
    int32_t width;     // the stored frame, in pixels
    int32_t height;    //
    int32_t rowLength; // bytes per stored row
    StorePixels pixels;
    int rotation; // degrees a reader turns the frame clockwise to show it upright
    PaddingRule padding;
    int32_t slotBytes; // bytes each picture takes in the store (a few stores pad their pictures)
    // Known, but shown as the size table shows it: the browsers of those players already
    // show these pictures that way, and what a user has seen stays.
    bool sizeTableDecides;

    int32_t pictureBytes() const { return rowLength * height; }
};

// Every known store, grouped by family.
std::span<const ThumbnailFormat> thumbnailFormats();

// The store `number` of a player of `family`. For a player that does not tell its family, a
// number is known when every family that has it keeps it the same way.
const ThumbnailFormat* findThumbnailFormat(int32_t number, PlayerFamily family);

// The album-art stores, by the same rules: their numbers name other stores than the photo ones.
std::span<const ThumbnailFormat> artworkFormats();
const ThumbnailFormat* findArtworkFormat(int32_t number, PlayerFamily family);

// The number of a store from a record's file name: the digits of "F<digits>_" at the start of
// its last part (":Thumbs:F1013_1.ithmb" gives 1013); 0 when the name has none.
int32_t thumbnailFormatNumber(QStringView name);

// The family of a model number as the player's SysInfo gives it ("MA450", "xA450", "M9829").
PlayerFamily playerFamilyOfModel(QStringView model);

// The family that a SysInfo or SysInfoExtended file's bytes name; Unknown when neither names a
// model this table knows.
PlayerFamily playerFamilyOfSysInfo(const QByteArray& sysInfo);
PlayerFamily playerFamilyOfSysInfoExtended(const QByteArray& sysInfoExtended);

const char* familyName(PlayerFamily family);
const char* pixelsName(StorePixels pixels);
const char* paddingName(PaddingRule padding);

// How one stored picture is decoded: by its store's format when the table knows it and it
// shows it otherwise than the size table does, else by the size table (`format` null).
struct ThumbnailDecodeChoice {
    const ThumbnailFormat* format = nullptr;
    const ThumbnailGeometry* geometry = nullptr; // the size table's entry for the byte size
};

// `name` is the record's file name, `size` its byte size. A store whose number is known but
// whose record does not have the format's byte size is decoded by the size table.
ThumbnailDecodeChoice chooseThumbnailDecode(QStringView name, int32_t size, PlayerFamily family);

// Decodes one stored picture of a photo store as the photo reader does: `picture` holds the
// record's `size` bytes from its offset, `name` is the record's file name; by the store's format
// where chooseThumbnailDecode says it decides (never with `bySizeTable`), else by the size table.
// Paddings above 1000, or too large for the frame, count as 0. False, leaving the bitmap alone,
// when neither knows the picture.
bool decodePhotoPicture(const QByteArray& picture, QStringView name, int32_t size, int vp, int hp,
                        PlayerFamily family, QImage& bitmap, bool bySizeTable = false);

// Decodes one stored picture of a known format into `bitmap`: the paddings cut equal bars from
// the frame (they must be usable for the frame), then the frame is turned upright. Returns
// false, leaving the bitmap alone, when `picture` is shorter than the format's picture.
bool decodeFormatPicture(const QByteArray& picture, const ThumbnailFormat& format, int vp, int hp,
                         QImage& bitmap);

} // namespace korvid
