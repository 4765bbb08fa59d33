// A connecter's request text, as any program of the user may send it: converted into the
// request area and split into its two paths, or refused.

#include "ConnecterProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray payload(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto text = korvid::connecter::requestText(payload);
    if (!text)
        return 0;
    if (text->size() + 1 > korvid::connecter::kRequestArea || text->contains('\0'))
        std::abort(); // a text that does not fit, or that a C string would cut, was let through
    if (const auto paths = korvid::connecter::splitAt(*text, "|")) {
        if (paths->device.isEmpty() || paths->local.isEmpty() || paths->device.contains('|') ||
            paths->device.size() + 1 + paths->local.size() != text->size())
            std::abort();
    }
    return 0;
}
