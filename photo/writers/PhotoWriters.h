#pragma once

#include <QImage>
#include <QString>

namespace photo {

enum class ImageFileFormat { Bmp = 1, Jpeg = 2 };

// Writes the bitmap to `target` as a baseline colour JPEG (YCbCr 4:2:0, the encoder's defaults at
// the given quality, clamped to 1..100) or as a 24-bit bottom-up BMP. The file is built under a
// temporary name in the target's folder, synced and renamed into place, replacing what was there:
// on failure it returns false with `error` set (when given), no temporary or partial file stays,
// and an existing file at `target` is untouched. The target's last component must be a plain
// file name (see plainFileName).
bool writeImageFile(const QImage& bitmap, ImageFileFormat format, const QString& target, QString* error,
                    int jpegQuality = 90);

// Copies the regular file `source` (opened without following a link there; anything else is
// refused) byte for byte to `target`, with the same all-or-nothing replacement as writeImageFile.
// Bounded by the size the source had when opened: a source that changes meanwhile fails.
bool copyFileReplacing(const QString& source, const QString& target, QString* error);

// The same two, except that nothing already at `target` is replaced: the file, once whole, takes
// the target's name when it is free and the next free one (name(1).ext, ...) when it is not;
// `target` becomes the name used.
bool writeImageFileKeeping(const QImage& bitmap, ImageFileFormat format, QString& target, QString* error,
                           int jpegQuality = 90);
bool copyFileKeeping(const QString& source, QString& target, QString* error);

// A name taken from a player made into one plain file name: "/", NUL, control characters and
// unpaired surrogate halves deleted, at most 255 bytes in UTF-8 (cut at a character boundary,
// keeping a short extension). Empty when nothing usable remains, or the name is "." or "..": the
// caller then skips the file.
QString plainFileName(const QString& name);

} // namespace photo
