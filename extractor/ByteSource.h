#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace extractor {

// The drive as a sequence of bytes that can only be read.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `length` bytes at `offset`; throws HfsError when the range lies outside the
    // drive or the read fails.
    virtual void read(uint64_t offset, void* buffer, size_t length) const = 0;
    // A descriptor the bytes can be copied from in the kernel, or -1.
    virtual int descriptor() const { return -1; }

    std::vector<uint8_t> read(uint64_t offset, size_t length) const;
    bool contains(uint64_t offset, uint64_t length) const {
        return offset <= size() && length <= size() - offset;
    }
};

// A block device or an image file, opened read-only.
class FileSource : public ByteSource {
public:
    explicit FileSource(const QString& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t size() const override { return size_; }
    void read(uint64_t offset, void* buffer, size_t length) const override;
    int descriptor() const override { return fd_; }
    bool isBlockDevice() const { return blockDevice_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    bool blockDevice_ = false;
};

// Bytes held in memory (tests and fuzzing).
class MemorySource : public ByteSource {
public:
    explicit MemorySource(QByteArray bytes) : bytes_(std::move(bytes)) {}
    MemorySource(const uint8_t* data, size_t size)
        : bytes_(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size))) {}

    uint64_t size() const override { return uint64_t(bytes_.size()); }
    void read(uint64_t offset, void* buffer, size_t length) const override;

private:
    QByteArray bytes_;
};

} // namespace extractor
