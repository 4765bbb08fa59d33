// Tile keys as the touch views make them from device names (camera files, library rows) and
// what the export turns them into: the name written in the export folder must stay one plain
// name there, and the device path must not carry a request delimiter.

#include "PhotoKeys.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString& key) {
    const auto copy = photo::keys::fileCopyOf(key);
    if (!copy)
        return;
    const QString& name = copy->fileName;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/') ||
        name.contains(u'\\') || !copy->devicePath.startsWith(u'/'))
        std::abort();
    for (QChar c : name + copy->devicePath)
        if (c.unicode() < 0x20)
            std::abort();
    for (const char* d : {"&^###$$", "!@#$%^&", "&^%()*&%%", "@^%**@!**"})
        if (name.contains(QLatin1String(d)) || copy->devicePath.contains(QLatin1String(d)))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first half is a folder name, the rest a file name, as a device would give them.
    const QString all = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString folder = all.left(all.size() / 2);
    const QString file = all.mid(all.size() / 2);
    check(all);
    check(photo::keys::cameraKey(folder + QStringLiteral("SLASH") + file));
    check(photo::keys::assetKey(folder, file));
    check(photo::keys::photoTableKey(folder, file));
    return 0;
}
