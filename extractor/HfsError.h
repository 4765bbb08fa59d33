#pragma once

#include <stdexcept>
#include <string>

namespace extractor {

// Anything that stops reading a drive: a damaged structure, a read outside the drive, an I/O
// failure. The message is for a person and names what was being read.
class HfsError : public std::runtime_error {
public:
    explicit HfsError(const std::string& message) : std::runtime_error(message) {}
};

// A drive that holds no HFS+ volume at all: most disks of a computer, so not a fault of the drive.
class NoHfsVolume : public HfsError {
public:
    using HfsError::HfsError;
};

} // namespace extractor
