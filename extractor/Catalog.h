#pragma once

#include "HfsVolume.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace extractor {

// A file or folder of the volume as a person sees it.
struct CatalogEntry {
    QString path; // from the volume root, '/' between names, no leading '/'
    QString name; // the last component
    bool folder = false;
    uint32_t id = 0;
    uint64_t size = 0;                  // bytes of the data fork
    int64_t modified = 0;               // seconds since 1970, UTC
    std::array<uint8_t, 80> dataFork{}; // as stored; resolved into extents when the file is read
    uint32_t forkOwner = 0;             // the file whose fork this is (the target of a hard link)
};

struct CatalogListing {
    QString volumeName;
    std::vector<CatalogEntry> entries; // sorted by path without regard to case
    QStringList warnings;              // entries left out, for a person
};

// Walks the catalog's leaf chain once and builds every path. Damaged nodes end the walk with
// HfsError; an entry whose folder chain is broken or loops is left out with a warning. The
// volume's private metadata folders are left out.
CatalogListing readCatalog(const HfsVolume& volume);

} // namespace extractor
