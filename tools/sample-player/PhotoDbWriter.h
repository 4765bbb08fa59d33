#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <vector>

namespace sampleplayer {

// One child of an image in a Photo Database: a picture record and its file name.
struct PhotoChild {
    int32_t type = 2;       // 2 a thumbnail, 5 the full-resolution picture
    uint8_t typeByte15 = 2; // what the player software leaves in the type's padding byte
    int32_t formatId = 0;   // the store's number, as in F<formatId>_1.ithmb
    QString name;           // the file on the device in colon form, such as :Thumbs:F1024_1.ithmb
    int32_t offset = 0;     // of the picture in its file
    int32_t size = 0;       // byte size of the picture
    uint16_t verticalPadding = 0;
    uint16_t horizontalPadding = 0;
    uint16_t height = 0; // of the picture without paddings
    uint16_t width = 0;
    uint16_t fullResolutionFlag = 0; // 1 marks the phone's own full-resolution picture
};

struct PhotoImage {
    int32_t id = 0;
    int32_t fullSize = 0; // byte size of the original picture
    QVector<PhotoChild> children;
    uint64_t songDbid = 0; // the track an album-art image belongs to; 0 writes a photo's own key
};

struct PhotoAlbum {
    QString name;
    QVector<int32_t> items;
    bool master = false; // the album of every image ("Photo Library")
};

struct PhotoDbDescription {
    QVector<PhotoImage> images;
    QVector<PhotoAlbum> albums;
    std::vector<int32_t> sections{1, 2, 3}; // image list, album list, file list, in file order
};

// The Photo Database file as the player keeps it.
QByteArray writePhotoDatabase(const PhotoDbDescription& db);

} // namespace sampleplayer
