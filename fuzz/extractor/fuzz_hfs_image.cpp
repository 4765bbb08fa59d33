// Any bytes as a drive: finding the volume (partition maps), the volume header, both B-trees
// and every file's extents must end cleanly, with a listing or an HfsError.

#include "DriveSession.h"
#include "HfsError.h"
#include "PathPattern.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace extractor;
    static const PathPattern database(QStringLiteral("*iPod_Control\\iTunes\\iTunesDB"), true);
    try {
        DriveSession s = DriveSession::open(std::make_unique<MemorySource>(data, size));
        uint64_t budget = 8u << 20; // files may share blocks; read no more than this per input
        for (const CatalogEntry& e : s.catalog.entries) {
            (void)database.matches(e.path, e.name);
            if (e.folder)
                continue;
            try {
                const Fork f = s.volume->fork(e.dataFork.data(), e.dataFork.size(), e.forkOwner);
                const uint64_t length = std::min<uint64_t>(f.logicalSize, budget);
                std::vector<uint8_t> bytes(static_cast<size_t>(length));
                s.volume->readFork(f, 0, bytes.data(), bytes.size());
                budget -= length;
            } catch (const HfsError&) {
            }
        }
    } catch (const HfsError&) {
    }
    return 0;
}
