/*
 * Holds the fixed size table that identifies a thumbnail picture by its byte size alone and gives
 * each mode number one frame geometry. The entries are listed in mode order, 1 through 20, and no
 * byte size appears twice, so a size finds at most one entry.
 */
#include "ThumbnailGeometry.h"

#include <array>
#include <cstddef>

namespace korvid {

namespace {

// The sizes were fixed by the player software; 14 holds 8 bytes more than its rows need, and
// 12, 16 and 17 keep rows longer than their width.
constexpr std::array<ThumbnailGeometry, 20> kTable{{
    {1, 691200, 720, 480, 1440, PixelLayout::Ycbcr},
    {2, 153600, 320, 240, 640, PixelLayout::Rgb565},
    {3, 80000, 200, 200, 400, PixelLayout::Rgb565},
    {4, 77440, 220, 176, 440, PixelLayout::Rgb565},
    {5, 46464, 176, 132, 352, PixelLayout::Rgb565Swapped},
    {6, 39200, 140, 140, 280, PixelLayout::Rgb565},
    {7, 22880, 130, 88, 260, PixelLayout::Rgb565},
    {8, 20000, 100, 100, 200, PixelLayout::Rgb565},
    {9, 6272, 56, 56, 112, PixelLayout::Rgb565},
    {10, 4100, 50, 41, 100, PixelLayout::Rgb565},
    {11, 3528, 42, 42, 84, PixelLayout::Rgb565},
    {12, 3108, 37, 37, 84, PixelLayout::Rgb565},
    {13, 2520, 42, 30, 84, PixelLayout::Rgb565},
    {14, 307208, 480, 320, 960, PixelLayout::Rgb565},
    {15, 8192, 64, 64, 128, PixelLayout::Rgb565},
    {16, 6160, 55, 55, 112, PixelLayout::Rgb555Sequence},
    {17, 12640, 76, 76, 160, PixelLayout::Rgb555Sequence},
    {18, 38400, 160, 120, 320, PixelLayout::Rgb555Sequence},
    {19, 614400, 640, 480, 1280, PixelLayout::Rgb555Sequence},
    {20, 524288, 512, 512, 1024, PixelLayout::Rgb555Sequence},
}};

} // namespace

// The table is indexed by mode less kFirstMode; a mode outside kFirstMode..kLastMode gives null
// instead of reading past the table.
const ThumbnailGeometry* geometryOfMode(int32_t mode) {
    if (mode < kFirstMode || mode > kLastMode)
        return nullptr;
    return &kTable[std::size_t(mode - kFirstMode)];
}

// Linear search by exact byte size; an unknown size, 0 included, gives null. For example, 153600
// gives mode 2, a 320 x 240 little-endian 5-6-5 frame.
const ThumbnailGeometry* geometryOfSize(int32_t size) {
    for (const ThumbnailGeometry& g : kTable)
        if (g.size == size)
            return &g;
    return nullptr;
}

} // namespace korvid
