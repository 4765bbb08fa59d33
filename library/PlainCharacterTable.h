#pragma once

// Private to the catalogue's collation: the plain-character table of a locale, which writes ICU's
// sort key of a text made of plain characters without ICU's collation iterator.

#include "CaseFolding.h"

#include <QByteArray>

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvid::collation {

// Keys for texts of plain characters, written here rather than by ICU's collation iterator.
// Most characters map to one collation element of their own whatever surrounds them: a primary
// weight with the common secondary, perhaps followed by the secondaries of the marks a precomposed
// letter carries. For a text made only of those, the key follows from each character's weights and
// the way ICU lays out a key: primaries with the lead byte left out while it repeats (where ICU
// allows that), then the secondaries with runs of the common one counted. A character is taken as
// plain only once ICU's key for it alone, for it twice and for it beside a reference character all
// come out the same here; characters that take part in a contraction or a prefix of the locale, or
// that combine with what precedes them, are never plain. Any other text is keyed by ICU.
class PlainKeys {
public:
    // The table for the collator's locale, shared by every thread, made first unless `make` is
    // false; null when there is none, or when the collator's settings lay keys out otherwise
    // (secondaries backwards, a case level).
    static PlainKeys* of(const QByteArray& locale, UCollator* collator, bool make);

    // Writes the key of `text` case-folded at `k`, which has room for room(n) bytes, ending with
    // its zero byte; gives the end, or null (with bytes written) when the text is not all plain.
    char* write(const char16_t* p, size_t n, char* k, UCollator* collator, std::string& secondaries) {
        Writer w(k, secondaries);
        CaseFolding folding;
        for (size_t i = 0; i < n; ++i) {
            const char16_t u = p[i];
            if (u < 0x80) {
                if (w.previous_ == 0 && asciiRun_[u].length) {
                    // A run of ASCII with a primary each and nothing to compress: the cursor and
                    // the count stay in registers.
                    char* at = w.k_;
                    uint32_t commons = 0;
                    for (; i < n && p[i] < 0x80 && asciiRun_[p[i]].length; ++i, ++commons) {
                        std::memcpy(at, &asciiRun_[p[i]].bytes, 4);
                        at += asciiRun_[p[i]].length;
                    }
                    w.k_ = at;
                    w.commons_ += commons;
                    --i;
                    continue;
                }
                if (!ascii_[u])
                    return nullptr;
                w.add(*ascii_[u]);
                continue;
            }
            const char32_t f = folding.nonAscii(p, n, i);
            if (f == kNotFolded)
                return nullptr; // left to ICU
            const Unit* unit = find(f, collator);
            if (!unit)
                return nullptr;
            w.add(*unit);
        }
        return w.finish();
    }

    static constexpr size_t room(size_t n) { return 10 * n + 8; }

    ~PlainKeys();
    PlainKeys(const PlainKeys&) = delete;
    PlainKeys& operator=(const PlainKeys&) = delete;

private:
    enum State : uint8_t { kUnknown, kPlain, kIgnorable, kOther };
    struct Unit {
        uint32_t primary = 0;
        uint32_t primaryBytes = 0; // as they lie in a key, in the first `primaryLength` bytes
        uint8_t primaryLength = 0;
        std::atomic<uint8_t> state{kUnknown};
        bool compressible = false; // its primary's lead byte is left out while it repeats
        bool marksBelow = false;   // the first mark's secondary is below the common one
        uint8_t markBytes = 0;
        uint8_t marks[4] = {};
    };
    using Block = std::array<Unit, 256>;

    // ICU's bytes of the secondary level: the common weight counted in runs.
    static constexpr uint8_t kCommonLow = 0x05, kCommonMiddle = 0x25, kCommonHigh = 0x45, kCommonMax = 0x21;

    struct Writer {
        Writer(char* k, std::string& secondaries) : k_(k), s_(secondaries) { s_.clear(); }
        [[gnu::always_inline]] void add(const Unit& u) {
            if (u.primary) {
                if (previous_ == 0 && !u.compressible) { // the most common case, in one write
                    std::memcpy(k_, &u.primaryBytes, 4);
                    k_ += u.primaryLength;
                } else if (u.compressible && u.primary >> 24 == previous_ >> 24) { // its lead left out
                    const uint32_t tail = u.primaryBytes >> 8;
                    std::memcpy(k_, &tail, 4);
                    k_ += u.primaryLength - 1;
                } else {
                    addLead(u);
                }
                ++commons_;
            }
            if (u.markBytes)
                addMarks(u);
        }
        char* finish() {
            flushCommons(true);
            *k_++ = char(0x01);
            std::memcpy(k_, s_.data(), s_.size());
            k_ += s_.size();
            *k_++ = '\0';
            return k_;
        }

        // A primary whose lead byte is written, ending a compressed run before it.
        [[gnu::noinline]] void addLead(const Unit& u) {
            const uint32_t p = u.primary;
            const uint8_t lead = uint8_t(p >> 24);
            if (previous_ != 0) {
                if (p < previous_) {
                    if (lead > 0x02)
                        *k_++ = char(0x03);
                } else {
                    *k_++ = char(0xFF);
                }
            }
            std::memcpy(k_, &u.primaryBytes, 4);
            k_ += u.primaryLength;
            previous_ = u.compressible ? p : 0;
        }
        [[gnu::noinline]] void addMarks(const Unit& u) {
            flushCommons(u.marksBelow);
            s_.append(reinterpret_cast<const char*>(u.marks), u.markBytes);
        }
        void flushCommons(bool below) {
            if (commons_ == 0)
                return;
            uint32_t c = commons_ - 1;
            for (; c >= kCommonMax; c -= kCommonMax)
                s_.push_back(char(kCommonMiddle));
            s_.push_back(char(below ? kCommonLow + c : kCommonHigh - c));
            commons_ = 0;
        }

        char* k_;
        std::string& s_;
        uint32_t previous_ = 0; // the primary that began the current compressed run, or 0
        uint32_t commons_ = 0;
    };

    explicit PlainKeys(UCollator* collator);
    bool excludeSequences(UCollator* collator);
    bool chooseReference(UCollator* collator);
    bool commonRunsMatch(UCollator* collator);
    void learnAscii(UCollator* collator);

    static const USet* rootSequences();
    static std::string icuKey(UCollator* collator, std::u16string_view text);
    Unit& slot(char32_t c);

    // The unit of a folded character, learnt on first sight; null when it is not plain.
    const Unit* find(char32_t c, UCollator* collator) {
        if (Block* block = blocks_[c >> 8].load(std::memory_order_acquire)) {
            const Unit& unit = (*block)[c & 0xFF];
            switch (unit.state.load(std::memory_order_acquire)) {
            case kPlain:
            case kIgnorable:
                return &unit;
            case kOther:
                return nullptr;
            default:
                break;
            }
        }
        Unit& unit = slot(c);
        const std::lock_guard<std::mutex> hold(learning_);
        State state = State(unit.state.load(std::memory_order_acquire));
        if (state == kUnknown)
            state = learn(c, unit, collator);
        return state == kOther ? nullptr : &unit;
    }

    State learn(char32_t c, Unit& unit, UCollator* collator);
    static std::u16string utf16(std::initializer_list<char32_t> points);
    State weigh(char32_t c, Unit& unit, UCollator* collator);
    static State takeWeights(const std::string& key, Unit& unit);
    bool laidOutAsIcuLaysOut(char32_t c, Unit& unit, UCollator* collator);

    static constexpr char32_t kCodePoints = 0x110000;
    std::vector<bool> excluded_;
    std::atomic<Block*> blocks_[kCodePoints / 256] = {};
    std::mutex learning_;
    char16_t reference_ = 0;
    const Unit* ascii_[0x80] = {}; // by the code unit before folding; null when not plain
    struct AsciiWeight {
        uint32_t bytes = 0;
        uint8_t length = 0; // 0 unless its unit is a lone primary that never compresses
    };
    AsciiWeight asciiRun_[0x80];
    bool usable_ = false;
};

} // namespace korvid::collation
