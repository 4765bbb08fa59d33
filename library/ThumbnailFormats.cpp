/*
 * Maps thumbnail stores to their frame layout through two constant tables, one for photo stores
 * and one for album art, each looked up by store number and player family. The store number comes
 * from the record's file name, and the family from a model code found in the player's SysInfo or
 * SysInfoExtended bytes. decodePhotoPicture ties these together: chooseThumbnailDecode picks
 * either a table format or the size table's geometry, the paddings are made usable against the
 * chosen frame, and the picture goes to decodeFormatPicture or straight to decodePicture. The
 * tables and search keys are constant, so lookups keep no state between calls.
 */
#include "ThumbnailFormats.h"

#include "ThumbnailDecoders.h"

#include <array>
#include <cstring>

namespace korvid {

namespace {

using enum StorePixels;
using enum PlayerFamily;
using enum PaddingRule;

// Facts of the published database layout and of what the player software writes; the byte
// sizes follow from them (rows times row length).
constexpr ThumbnailFormat kFormats[] = {
    // The first colour player: its full-screen store is big-endian and kept turned a quarter.
    {1009, Photo, 42, 30, 84, Rgb565Le, 0, Bars, 2520, false},
    {1015, Photo, 130, 88, 260, Rgb565Le, 0, Bars, 22880, false},
    {1013, Photo, 220, 176, 440, Rgb565Be, 90, Bars, 77440, false},
    {1019, Photo, 720, 480, 1440, UyvyInterlaced, 0, Bars, 691200, false},
    {1036, Video, 50, 41, 100, Rgb565Le, 0, Bars, 4100, false},
    {1015, Video, 130, 88, 260, Rgb565Le, 0, Bars, 22880, false},
    {1024, Video, 320, 240, 640, Rgb565Le, 0, Bars, 153600, false},
    {1019, Video, 720, 480, 1440, UyvyInterlaced, 0, Bars, 691200, false},
    // The first two nanos: the small store is 42 wide, not 37 with a padded row.
    {1032, Nano1, 42, 37, 84, Rgb565Le, 0, Bars, 3108, false},
    {1023, Nano1, 176, 132, 352, Rgb565Be, 0, Bars, 46464, false},
    {1032, Nano2, 42, 37, 84, Rgb565Le, 0, Bars, 3108, false},
    {1023, Nano2, 176, 132, 352, Rgb565Be, 0, Bars, 46464, false},
    {1067, Nano3, 720, 480, 1440, Planar420, 0, Bars, 691200, false},
    {1024, Nano3, 320, 240, 640, Rgb565Le, 0, Bars, 153600, false},
    {1066, Nano3, 64, 64, 128, Rgb565Le, 0, Bars, 8192, false},
    {1067, Classic, 720, 480, 1440, Planar420, 0, Bars, 691200, false},
    {1024, Classic, 320, 240, 640, Rgb565Le, 0, Bars, 153600, false},
    {1066, Classic, 64, 64, 128, Rgb565Le, 0, Bars, 8192, false},
    // The fourth nano keeps a portrait store of the same byte size as the 320 x 240 one.
    {1024, Nano4, 320, 240, 640, Rgb565Le, 0, Bars, 153600, false},
    {1066, Nano4, 64, 64, 128, Rgb565Le, 0, Bars, 8192, false},
    {1079, Nano4, 80, 80, 160, Rgb565Le, 0, Bars, 12800, false},
    {1083, Nano4, 240, 320, 480, Rgb565Le, 0, Bars, 153600, false},
    {1087, Nano5, 384, 384, 768, Rgb565Le, 0, Bars, 294912, false},
    {1079, Nano5, 80, 80, 160, Rgb565Le, 0, Bars, 12800, false},
    {1066, Nano5, 64, 64, 128, Rgb565Le, 0, Bars, 8192, false},
    // The phones' stores hold rows from the top; 3004 pads each picture to 8192 bytes.
    {3004, Touch, 56, 55, 112, Rgb555Le, 0, RowsFromTop, 8192, true},
    {3011, Touch, 80, 79, 160, Rgb555Le, 0, RowsFromTop, 12640, true},
    {3009, Touch, 160, 120, 320, Rgb555Le, 0, RowsFromTop, 38400, true},
    {3008, Touch, 640, 480, 1280, Rgb555Le, 0, RowsFromTop, 614400, true},
};

// The album-art stores (iPod_Control/Artwork/F<number>_1.ithmb). The numbers name other stores
// than the photo ones do, so they are a table of their own. Facts: the published database layout
// and libgpod's cover-art tables. The phones' 3001 to 3003 keep their pixels in an order of
// nested squares that no decoder here reads; every phone also keeps the larger 3005.
constexpr ThumbnailFormat kArtworkFormats[] = {
    {1017, Photo, 56, 56, 112, Rgb565Le, 0, Bars, 6272, false},
    {1016, Photo, 140, 140, 280, Rgb565Le, 0, Bars, 39200, false},
    {1031, Nano1, 42, 42, 84, Rgb565Le, 0, Bars, 3528, false},
    {1027, Nano1, 100, 100, 200, Rgb565Le, 0, Bars, 20000, false},
    {1031, Nano2, 42, 42, 84, Rgb565Le, 0, Bars, 3528, false},
    {1027, Nano2, 100, 100, 200, Rgb565Le, 0, Bars, 20000, false},
    {1061, Nano3, 56, 56, 112, Rgb565Le, 0, Bars, 6272, false},
    {1055, Nano3, 128, 128, 256, Rgb565Le, 0, Bars, 32768, false},
    {1068, Nano3, 128, 128, 256, Rgb565Le, 0, Bars, 32768, false},
    {1060, Nano3, 320, 320, 640, Rgb565Le, 0, Bars, 204800, false},
    {1029, Nano3, 200, 200, 400, Rgb565Le, 0, Bars, 80000, false},
    {1055, Nano4, 128, 128, 256, Rgb565Le, 0, Bars, 32768, false},
    {1068, Nano4, 128, 128, 256, Rgb565Le, 0, Bars, 32768, false},
    {1071, Nano4, 240, 240, 480, Rgb565Le, 0, Bars, 115200, false},
    {1074, Nano4, 50, 50, 100, Rgb565Le, 0, Bars, 5000, false},
    {1078, Nano4, 80, 80, 160, Rgb565Le, 0, Bars, 12800, false},
    {1084, Nano4, 240, 240, 480, Rgb565Le, 0, Bars, 115200, false},
    {1056, Nano5, 128, 128, 256, Rgb565Le, 0, Bars, 32768, false},
    {1078, Nano5, 80, 80, 160, Rgb565Le, 0, Bars, 12800, false},
    {1073, Nano5, 240, 240, 480, Rgb565Le, 0, Bars, 115200, false},
    {1074, Nano5, 50, 50, 100, Rgb565Le, 0, Bars, 5000, false},
    {1028, Video, 100, 100, 200, Rgb565Le, 0, Bars, 20000, false},
    {1029, Video, 200, 200, 400, Rgb565Le, 0, Bars, 80000, false},
    {1061, Classic, 56, 56, 112, Rgb565Le, 0, Bars, 6272, false},
    {1055, Classic, 128, 128, 256, Rgb565Le, 0, Bars, 32768, false},
    {1068, Classic, 128, 128, 256, Rgb565Le, 0, Bars, 32768, false},
    {1060, Classic, 320, 320, 640, Rgb565Le, 0, Bars, 204800, false},
    {1029, Classic, 200, 200, 400, Rgb565Le, 0, Bars, 80000, false},
    {3005, Touch, 320, 320, 640, Rgb555Le, 0, RowsFromTop, 204800, false},
    {3006, Touch, 56, 56, 112, Rgb555Le, 0, RowsFromTop, 8192, false},
    {3007, Touch, 88, 88, 176, Rgb555Le, 0, RowsFromTop, 16384, false},
};

// Compares everything a decode depends on and ignores number, family and slotBytes, so two
// families that list one number with the same frame count as agreeing even when their slot sizes
// differ.
bool sameLayout(const ThumbnailFormat& a, const ThumbnailFormat& b) {
    return a.width == b.width && a.height == b.height && a.rowLength == b.rowLength && a.pixels == b.pixels &&
           a.rotation == b.rotation && a.padding == b.padding && a.sizeTableDecides == b.sizeTableDecides;
}

// One row of kModels: a family and the codes that name it, kept as one string that
// playerFamilyOfModel splits on each lookup.
struct ModelFamily {
    const char* codes; // four-character model codes, space-separated
    PlayerFamily family;
};

// The model codes of the players whose photo stores the table knows (the model number less its
// first letter, which says how the player was sold).
constexpr ModelFamily kModels[] = {
    {"A079 A127 9829 9585 9830 9586 S492", Photo},
    {"A002 A146 A003 A147 A452 A444 A446 A664 A448 A450", Video},
    {"A350 A352 A004 A099 A005 A107", Nano1},
    {"A477 A426 A428 A487 A489 A725 A726 A497", Nano2},
    {"A978 A980 B261 B249 B253 B257", Nano3},
    {"B480 B651 B654 B657 B660 B663 B666 B598 B732 B735 B739 B742 B745 B748 B751 B754 B903 B905 B907 "
     "B909 B911 B913 B915 B917 B918",
     Nano4},
    {"C027 C031 C034 C037 C040 C043 C046 C049 C050 C060 C062 C064 C066 C068 C070 C072 C074 C075", Nano5},
    {"B029 B147 B145 B150 B562 B565 C293 C297", Classic},
    {"A623 A627 B376", Touch},
};

// A SysInfo value is printable text; anything else is not a model.
QString cleanValue(QByteArrayView bytes) {
    // Keeps the bytes up to the first CR or LF; any other byte outside printable ASCII (0x20 to
    // 0x7E) rejects the whole value with an empty string, which no model code matches. Surrounding
    // spaces are trimmed, so " MA450" after the key gives "MA450".
    QString out;
    for (char c : bytes) {
        if (c == '\r' || c == '\n')
            break;
        if (uchar(c) < 0x20 || uchar(c) > 0x7E)
            return {};
        out += QLatin1Char(c);
    }
    return out.trimmed();
}

} // namespace

std::span<const ThumbnailFormat> thumbnailFormats() {
    return kFormats;
}

namespace {

// With a known family, returns the first entry of that number and family and never falls back to
// another family's row. With Unknown, each entry of the number is compared with the one before it,
// and any disagreement returns null; otherwise the last entry is returned. For 1024 the Video,
// Nano3, Classic and Nano4 rows share one frame, so Unknown gives the Nano4 row.
const ThumbnailFormat* findIn(std::span<const ThumbnailFormat> table, int32_t number, PlayerFamily family) {
    const ThumbnailFormat* found = nullptr;
    for (const ThumbnailFormat& f : table) {
        if (f.number != number)
            continue;
        if (family != Unknown) {
            if (f.family == family)
                return &f;
            continue;
        }
        if (found && !sameLayout(*found, f))
            return nullptr; // families disagree: only the model could tell
        found = &f;
    }
    return found;
}

} // namespace

const ThumbnailFormat* findThumbnailFormat(int32_t number, PlayerFamily family) {
    return findIn(kFormats, number, family);
}

std::span<const ThumbnailFormat> artworkFormats() {
    return kArtworkFormats;
}

// Same rule as findThumbnailFormat, but over the album-art table only.
const ThumbnailFormat* findArtworkFormat(int32_t number, PlayerFamily family) {
    return findIn(kArtworkFormats, number, family);
}

// Scans back from the end to the last ':', '/' or '\', so both colon-separated device paths and
// host paths work. The last part must be 'F' or 'f', then one to six ASCII digits, then '_'.
// isDigit alone would accept other Unicode digits, and a seventh digit stops the loop on a
// character that is not '_'. "F1013_1.ithmb" gives 1013; "F_1", "F1013" and "F1234567_" give 0.
int32_t thumbnailFormatNumber(QStringView name) {
    qsizetype start = name.size();
    while (start > 0 && name[start - 1] != QLatin1Char(':') && name[start - 1] != QLatin1Char('/') &&
           name[start - 1] != QLatin1Char('\\'))
        --start;
    const QStringView last = name.mid(start);
    if (last.size() < 3 || (last[0] != QLatin1Char('F') && last[0] != QLatin1Char('f')))
        return 0;
    int32_t number = 0;
    qsizetype i = 1;
    for (; i < last.size() && i <= 6 && last[i].isDigit() && last[i].unicode() < 0x80; ++i)
        number = number * 10 + (last[i].unicode() - '0');
    if (i == 1 || i >= last.size() || last[i] != QLatin1Char('_'))
        return 0;
    return number;
}

// A five-character code loses its first character, whatever it is, leaving the four-character code
// that kModels lists; toUpper makes the match case-insensitive. "MA450", "xA450" and "A450" all
// give Video, and a code of any other length gives Unknown.
PlayerFamily playerFamilyOfModel(QStringView model) {
    QStringView code = model.trimmed();
    if (code.size() == 5)
        code = code.mid(1);
    if (code.size() != 4)
        return Unknown;
    const QString wanted = code.toString().toUpper();
    for (const ModelFamily& m : kModels)
        for (const QString& c : QString::fromLatin1(m.codes).split(QLatin1Char(' ')))
            if (c == wanted)
                return m.family;
    return Unknown;
}

PlayerFamily playerFamilyOfSysInfo(const QByteArray& sysInfo) {
    // Lines of "Key: value"; the model is "ModelNumStr".
    static const QByteArray key("ModelNumStr:");
    // Only a key at the start of the bytes or right after CR or LF counts, so the same text inside
    // another line is skipped. Each hit reads at most 32 bytes of value, and a value that names no
    // known model moves the search on to the next hit.
    for (qsizetype at = sysInfo.indexOf(key); at >= 0; at = sysInfo.indexOf(key, at + 1)) {
        if (at > 0 && sysInfo[at - 1] != '\n' && sysInfo[at - 1] != '\r')
            continue;
        const QByteArray rest = sysInfo.mid(at + key.size(), 32);
        const PlayerFamily f = playerFamilyOfModel(cleanValue(rest));
        if (f != Unknown)
            return f;
    }
    return Unknown;
}

// Only the first <key>ModelNumStr</key> is read. Its value must follow after optional whitespace
// and end at the next '<' within 16 bytes, else the result is Unknown.
PlayerFamily playerFamilyOfSysInfoExtended(const QByteArray& sysInfoExtended) {
    // A property list: <key>ModelNumStr</key> then <string>...</string>.
    static const QByteArray key("<key>ModelNumStr</key>");
    static const QByteArray open("<string>");
    const qsizetype at = sysInfoExtended.indexOf(key);
    if (at < 0)
        return Unknown;
    qsizetype v = at + key.size();
    // The zero-byte test is needed because strchr finds its string's terminator for a zero byte,
    // which would otherwise count as whitespace.
    while (v < sysInfoExtended.size() && std::strchr(" \t\r\n", sysInfoExtended[v]) && sysInfoExtended[v])
        ++v;
    if (sysInfoExtended.mid(v, open.size()) != open)
        return Unknown;
    v += open.size();
    const qsizetype end = sysInfoExtended.indexOf('<', v);
    if (end < 0 || end - v > 16)
        return Unknown;
    return playerFamilyOfModel(cleanValue(sysInfoExtended.mid(v, end - v)));
}

const char* familyName(PlayerFamily family) {
    switch (family) {
    case Unknown:
        return "any";
    case Photo:
        return "photo";
    case Video:
        return "video";
    case Nano1:
        return "nano 1";
    case Nano2:
        return "nano 2";
    case Nano3:
        return "nano 3";
    case Nano4:
        return "nano 4";
    case Nano5:
        return "nano 5";
    case Classic:
        return "classic";
    case Touch:
        return "touch";
    }
    return "?";
}

const char* pixelsName(StorePixels pixels) {
    switch (pixels) {
    case Rgb565Le:
        return "RGB 5-6-5 little-endian";
    case Rgb565Be:
        return "RGB 5-6-5 big-endian";
    case Rgb555Le:
        return "RGB 5-5-5 little-endian";
    case UyvyInterlaced:
        return "UYVY interlaced";
    case Planar420:
        return "planar 4:2:0";
    }
    return "?";
}

const char* paddingName(PaddingRule padding) {
    return padding == Bars ? "bars" : "rows from top";
}

// The size table's entry is always filled in, even when a format decides. The format is dropped
// when the name has no known number, when the format is marked sizeTableDecides, or when the
// record's size differs from rowLength times height. F1032 for Nano1 with 3108 bytes keeps its 42
// x 37 format, because the size table reads 3108 bytes as 37 x 37. F1023 with 46464 bytes matches
// the size table's big-endian 176 x 132, so it returns with format null.
ThumbnailDecodeChoice chooseThumbnailDecode(QStringView name, int32_t size, PlayerFamily family) {
    ThumbnailDecodeChoice choice;
    choice.geometry = geometryOfSize(size);
    const ThumbnailFormat* f = findThumbnailFormat(thumbnailFormatNumber(name), family);
    if (!f || f->sizeTableDecides || f->pictureBytes() != size)
        return choice;
    const ThumbnailGeometry* g = choice.geometry;
    // A format that the size table already shows the same way keeps the size table's decode,
    // to the byte: the 4:2:0 choice there goes by the name, as it always has.
    if (g && f->rotation == 0 && f->width == g->width && f->height == g->height &&
        f->rowLength == g->rowLength) {
        // For a Ycbcr frame, planar is judged by name here exactly as the size-table path of
        // decodePhotoPicture judges it, so the two agree on when the decodes are the same.
        const bool planarByName = name.contains(QLatin1String("F1067_"));
        const bool same =
            (g->layout == PixelLayout::Rgb565 && f->pixels == Rgb565Le) ||
            (g->layout == PixelLayout::Rgb565Swapped && f->pixels == Rgb565Be) ||
            (g->layout == PixelLayout::Ycbcr && (f->pixels == (planarByName ? Planar420 : UyvyInterlaced)));
        if (same)
            return choice;
    }
    choice.format = f;
    return choice;
}

namespace {

// Both YCbCr orders map to Ycbcr, and decodePicture's planar flag tells them apart. The final
// return covers values outside the enum.
PixelLayout layoutOf(StorePixels pixels) {
    switch (pixels) {
    case Rgb565Le:
        return PixelLayout::Rgb565;
    case Rgb565Be:
        return PixelLayout::Rgb565Swapped;
    case Rgb555Le:
        return PixelLayout::Rgb555Sequence;
    case UyvyInterlaced:
    case Planar420:
        return PixelLayout::Ycbcr;
    }
    return PixelLayout::Rgb565;
}

} // namespace

bool decodeFormatPicture(const QByteArray& picture, const ThumbnailFormat& format, int vp, int hp,
                         QImage& bitmap) {
    // The geometry is built from the format alone, with 0 in its first field and the format's
    // picture bytes as its size. decodePicture's length check therefore uses rowLength times
    // height, not slotBytes.
    const ThumbnailGeometry g{
        0, format.pictureBytes(), format.width, format.height, format.rowLength, layoutOf(format.pixels)};
    const bool planar = format.pixels == Planar420;
    if (format.rotation == 0)
        return decodePicture(picture, g, vp, hp, planar, bitmap);
    // Of both tables' rows only 1013 turns, and it is 5-6-5, the only kind decodeTurned565 reads.
    if (format.rotation == 90 && (format.pixels == Rgb565Le || format.pixels == Rgb565Be))
        return decodeTurned565(picture, g, vp, hp, bitmap);
    return false; // no known store turns any other way
}

bool decodePhotoPicture(const QByteArray& picture, QStringView name, int32_t size, int vp, int hp,
                        PlayerFamily family, QImage& bitmap, bool bySizeTable) {
    // Paddings above kUnusablePadding become 0 before usablePadding, which also zeroes a negative
    // padding or one above half the frame. They are checked against the frame of whichever decode
    // wins. With height 176, vp 88 stays and leaves no rows, giving a null bitmap and true, while
    // vp 89 becomes 0.
    constexpr int kUnusablePadding = 1000;
    const ThumbnailDecodeChoice choice = chooseThumbnailDecode(name, size, family);
    // bySizeTable discards the format but keeps the size table's geometry, so a store whose size
    // the table lacks then returns false.
    const ThumbnailFormat* f = bySizeTable ? nullptr : choice.format;
    const ThumbnailGeometry* g = geometryOfSize(size);
    if (!f && !g)
        return false;
    const int width = f ? f->width : g->width;
    const int height = f ? f->height : g->height;
    vp = usablePadding(vp > kUnusablePadding ? 0 : vp, height);
    hp = usablePadding(hp > kUnusablePadding ? 0 : hp, width);
    if (f)
        return decodeFormatPicture(picture, *f, vp, hp, bitmap);
    return decodePicture(picture, *g, vp, hp, name.contains(QLatin1String("F1067_")), bitmap);
}

} // namespace korvid
