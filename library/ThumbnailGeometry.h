#pragma once

#include <cstdint>

namespace korvid {

// How the rows of a stored picture are laid out and turned into pixels.
enum class PixelLayout {
    Ycbcr,          // mode 1: interlaced UYVY, or planar 4:2:0 in the "F1067_" stores
    Rgb565,         // cropped by the paddings, little-endian
    Rgb565Swapped,  // cropped by the paddings, big-endian
    Rgb555Sequence, // rows taken one after another from the start, all pixels of each
};

// One row of the size table: a stored picture is known by its byte size alone.
struct ThumbnailGeometry {
    int32_t mode;
    int32_t size;      // byte size as the picture record gives it
    int32_t width;     // W
    int32_t height;    // H
    int32_t rowLength; // bytes per stored row
    PixelLayout layout;
};

constexpr int32_t kFirstMode = 1;
constexpr int32_t kLastMode = 20;

// The entry of a table mode (1 to 20), or nullptr for any other number.
const ThumbnailGeometry* geometryOfMode(int32_t mode);

// The entry whose byte size is `size`, or nullptr when the table does not know it.
const ThumbnailGeometry* geometryOfSize(int32_t size);

} // namespace korvid
