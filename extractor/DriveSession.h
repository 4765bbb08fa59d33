#pragma once

#include "ByteSource.h"
#include "Catalog.h"
#include "HfsVolume.h"
#include "VolumeLocator.h"

#include <memory>

namespace extractor {

// A drive opened read-only with its volume found and its catalog read.
struct DriveSession {
    std::unique_ptr<ByteSource> source;
    VolumeLocation location;
    std::unique_ptr<HfsVolume> volume;
    CatalogListing catalog;

    // Throws HfsError with a person's explanation when any step fails.
    static DriveSession open(std::unique_ptr<ByteSource> source);

    // "HFS+ volume "iPod" (Apple partition map, entry 3 ...), 4096-byte blocks" for a person.
    QString describe() const;
};

// True when `entry` is the player's music database, in the places the music program asks for.
bool isMusicDatabase(const CatalogEntry& entry);

} // namespace extractor
