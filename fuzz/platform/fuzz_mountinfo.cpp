// Any text as /proc/self/mountinfo: parsed lines keep a mount point, and parsing never fails.

#include "MountTable.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const korvid::MountEntry& e : korvid::parseMountInfo(text)) {
        if (e.mountPoint.isEmpty())
            std::abort();
    }
    return 0;
}
