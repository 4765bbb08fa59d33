// Bytes from a bus peer, cut into chunks as a socket might deliver them. Every frame taken out
// must encode back to exactly the bytes it came from, and a malformed stream must stay so.

#include "BusFrame.h"

#include <cstdlib>

using korvid::BusFrame;
using korvid::BusFrameDecoder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t chunk = 1 + data[0] % 64; // first byte picks the chunk size
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t total = size - 1;
    BusFrameDecoder decoder;
    size_t fed = 0, consumed = 0;
    BusFrame frame;
    while (fed < total) {
        const size_t n = std::min(chunk, total - fed);
        decoder.append(bytes + fed, qsizetype(n));
        fed += n;
        for (;;) {
            const auto r = decoder.next(&frame);
            if (r == BusFrameDecoder::Result::NeedMore)
                break;
            if (r == BusFrameDecoder::Result::Malformed) {
                if (decoder.next(&frame) != BusFrameDecoder::Result::Malformed)
                    std::abort();
                return 0;
            }
            const QByteArray again = frame.encode();
            if (consumed + size_t(again.size()) > total ||
                memcmp(again.constData(), bytes + consumed, size_t(again.size())) != 0)
                std::abort();
            if (quint32(frame.payload.size()) > BusFrame::kMaxPayload)
                std::abort();
            consumed += size_t(again.size());
        }
    }
    return 0;
}
