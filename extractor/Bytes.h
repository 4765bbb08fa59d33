#pragma once

#include "HfsError.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace extractor {

// A bounded view of bytes read from the drive. Every accessor checks its range, so a count or
// offset taken from the disk can never reach past what was read.
class Bytes {
public:
    Bytes() = default;
    Bytes(const uint8_t* data, size_t size, const char* what) : data_(data, size), what_(what) {}
    Bytes(std::span<const uint8_t> data, const char* what) : data_(data), what_(what) {}

    size_t size() const { return data_.size(); }
    const uint8_t* data() const { return data_.data(); }

    uint8_t u8(size_t at) const { return *need(at, 1); }
    uint16_t be16(size_t at) const {
        const uint8_t* p = need(at, 2);
        return uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t be32(size_t at) const {
        const uint8_t* p = need(at, 4);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    uint64_t be64(size_t at) const { return uint64_t(be32(at)) << 32 | be32(at + 4); }
    uint16_t le16(size_t at) const {
        const uint8_t* p = need(at, 2);
        return uint16_t(p[1] << 8 | p[0]);
    }
    uint32_t le32(size_t at) const {
        const uint8_t* p = need(at, 4);
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    uint64_t le64(size_t at) const { return uint64_t(le32(at + 4)) << 32 | le32(at); }

    // The `length` bytes at `at`, still bounded.
    Bytes sub(size_t at, size_t length) const { return Bytes(need(at, length), length, what_); }
    bool has(size_t at, size_t length) const { return at <= data_.size() && length <= data_.size() - at; }

private:
    const uint8_t* need(size_t at, size_t length) const {
        if (!has(at, length))
            throw HfsError(std::string(what_) + ": field at " + std::to_string(at) + " runs past its " +
                           std::to_string(data_.size()) + " bytes");
        return data_.data() + at;
    }

    std::span<const uint8_t> data_;
    const char* what_ = "record";
};

} // namespace extractor
