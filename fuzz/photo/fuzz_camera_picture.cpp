// Any bytes as a camera-roll picture (HEIC, JPEG or PNG by their first bytes), decoded for a
// tile of a size the input chooses or whole. The decoders must refuse what is too large before
// allocating it and fail a damaged picture cleanly, whatever its boxes, markers and sizes say.

#include "PictureDecoder.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The last byte also picks the request (a picture file's own last byte will do): 0 whole,
    // else a tile of up to 255 x 255.
    const int box = data[size - 1];
    QString why;
    const QImage image =
        korvid::picture::decodePicture(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)),
                                       box ? QSize(box, box) : QSize(), &why);
    if (!image.isNull() && box && (image.width() > box || image.height() > box))
        __builtin_trap(); // a tile larger than asked for
    if (image.isNull() && why.isEmpty())
        __builtin_trap(); // a failure without a reason
    return 0;
}
