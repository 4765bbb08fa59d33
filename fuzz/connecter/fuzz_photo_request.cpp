// A photo request as any program of the user may send it to picbridge's window: parsed into a
// camera or slice copy, or refused, never reading past the bytes that came.

#include "ConnecterProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using korvid::connecter::PhotoRequest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A heap copy of exactly the bytes that came, so that a read past them is caught.
    std::vector<char> exact(data, data + size);
    const QByteArray payload = QByteArray::fromRawData(exact.data(), qsizetype(size));
    const PhotoRequest r = korvid::connecter::parsePhotoRequest(payload);
    if (r.kind != PhotoRequest::Kind::Camera && r.kind != PhotoRequest::Kind::Slice)
        return 0;
    // What is served: both sides present, the local path whole and absolute, nothing that a C
    // string would cut, numbers in range.
    if (r.device.isEmpty() || !r.local.startsWith('/') || r.local.contains('\\') || r.device.contains('\0') ||
        r.local.contains('\0') || payload.indexOf('\0') < 0)
        std::abort();
    if (r.kind == PhotoRequest::Kind::Slice &&
        (r.offset < 0 || r.size < 0 || r.offset > 0x7FFFFFFF || r.size > 0x7FFFFFFF))
        std::abort();
    const qsizetype text = payload.indexOf('\0');
    if (r.device.size() + r.local.size() > text)
        std::abort();
    return 0;
}
