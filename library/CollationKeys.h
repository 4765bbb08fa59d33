#pragma once

// Private to the catalogue's collation: the key writers. A list's texts are ordered by byte keys
// compared as C strings: the C locale's keys (a text case-folded, as UTF-8), or ICU's sort keys
// under any other locale (written from the plain-character table where it can).

#include "CaseFolding.h"
#include "PlainCharacterTable.h"

#include <QByteArray>
#include <QString>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace korvid::collation {

constexpr size_t kPlainKeysWorthIt = 4000;

// The C locale's keys, laid end to end: each text's case-folded form as UTF-8, compared as a C
// string (it ends at the first NUL). Texts of the Basic Multilingual Plane are folded a code
// point at a time from CaseFolding's blocks, plain ASCII four code units at a time, and so are
// their surrogate pairs; a text with a lone surrogate or a code point that folds to more than one
// is folded by Qt, and encoded here unless it holds a surrogate (Qt's own encoder decides what a
// lone one becomes). Every byte behind the last key is zero, at least sixteen of them, so a
// key's words can always be read whole.
class KeyBytes {
public:
    explicit KeyBytes(size_t expected) : bytes_(expected + kSlack, '\0') {}

    // Appends the key of `text` and gives where it starts.
    uint32_t append(const QString& text) {
        const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
        const size_t n = size_t(text.size());
        const size_t at = used_;
        char* const start = room(3 * n + 1);
        char* k = start;
        CaseFolding folding;
        size_t i = 0;
        while (i < n) {
            if (i + 4 <= n && asciiFour(p + i, k)) {
                i += 4;
                k += 4;
                continue;
            }
            const char16_t u = p[i];
            if (u < 0x80) {
                *k++ = char(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
            } else {
                const char32_t f = folding.nonAscii(p, n, i);
                if (f == kNotFolded)
                    break; // left to Qt
                appendUtf8(f, k);
            }
            ++i;
        }
        if (i < n) {
            std::fill(start, k, '\0');
            k = appendFoldedByQt(text);
        }
        *k++ = '\0';
        used_ = size_t(k - bytes_.data());
        return uint32_t(at);
    }

    // Appends the collation key of `text` case-folded, as `collator` makes it: bytes that compare
    // as a C string, as the key's only zero byte ends it. `plain` writes it when it can.
    uint32_t appendCollated(const QString& text, UCollator* collator, PlainKeys* plain,
                            std::string& scratch) {
        const size_t at = used_;
        if (plain) {
            const size_t n = size_t(text.size());
            char* k = room(PlainKeys::room(n));
            if (char* end = plain->write(reinterpret_cast<const char16_t*>(text.constData()), n, k, collator,
                                         scratch)) {
                used_ = size_t(end - bytes_.data());
                return uint32_t(at);
            }
            std::fill(k, k + PlainKeys::room(n), '\0');
        }
        const QString folded = text.toCaseFolded();
        const UChar* p = reinterpret_cast<const UChar*>(folded.constData());
        const int32_t n = int32_t(folded.size());
        const size_t guess = 32 + 4 * size_t(n);
        char* k = room(guess);
        int32_t size = ucol_getSortKey(collator, p, n, reinterpret_cast<uint8_t*>(k), int32_t(guess));
        if (size_t(size) > guess) {
            std::fill(k, k + guess, '\0');
            k = room(size_t(size));
            size = ucol_getSortKey(collator, p, n, reinterpret_cast<uint8_t*>(k), size);
        }
        used_ += size_t(std::max<int32_t>(size, 1)); // no key at all counts as an empty one
        return uint32_t(at);
    }

    const char* at(uint32_t offset) const { return bytes_.data() + offset; }

private:
    static constexpr size_t kSlack = 16;

    // Room for `bytes` more key bytes, zero, with the slack behind them.
    char* room(size_t bytes) {
        if (bytes_.size() < used_ + bytes + kSlack)
            bytes_.resize(std::max(bytes_.size() * 2, used_ + bytes + kSlack), '\0');
        return bytes_.data() + used_;
    }

    // Four code units of plain ASCII, lowered and written as four bytes; false (and nothing
    // written) when any of them is not ASCII.
    static bool asciiFour(const char16_t* p, char* k) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        if (x & 0xFF80FF80FF80FF80ull)
            return false;
        // Per 16-bit lane: bit 7 is set by the first sum from 'A' up, by the second from past 'Z'.
        const uint64_t upper =
            (x + 0x003F003F003F003Full) & ~(x + 0x0025002500250025ull) & 0x0080008000800080ull;
        x += upper >> 2; // 'A'-'Z' to 'a'-'z'
        const uint32_t four = uint32_t(x & 0xFF) | uint32_t(x >> 8 & 0xFF00) | uint32_t(x >> 16 & 0xFF0000) |
                              uint32_t(x >> 24 & 0xFF000000);
        std::memcpy(k, &four, 4);
        return true;
    }

    char* appendFoldedByQt(const QString& text);

    std::string bytes_;
    size_t used_ = 0;
};

// The user's collation, through ICU set up as Qt's collator sets it up for a case-blind
// comparison of the same locale, so that its keys order texts exactly as that collator's do.
class Collation {
public:
    // The locale's table of plain characters is used if there is one, and made once this has keyed
    // kPlainKeysWorthIt texts through ICU (making it takes about as long), or at once with
    // `plainKeysNow`.
    explicit Collation(const QByteArray& locale, bool plainKeysNow = false);
    Collation(Collation&& other) noexcept
        : locale_(other.locale_), collator_(std::exchange(other.collator_, nullptr)), plain_(other.plain_),
          keyedByIcu_(other.keyedByIcu_) {}
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;
    ~Collation() {
        if (collator_)
            ucol_close(collator_);
    }

    bool opened() const { return collator_ != nullptr; }
    uint32_t operator()(KeyBytes& keys, const QString& text) {
        if (!plain_ && ++keyedByIcu_ == kPlainKeysWorthIt)
            plain_ = PlainKeys::of(locale_, collator_, true);
        return keys.appendCollated(text, collator_, plain_, scratch_);
    }

private:
    QByteArray locale_;
    UCollator* collator_ = nullptr;
    PlainKeys* plain_ = nullptr;
    std::string scratch_; // a key's secondaries while its primaries are written
    size_t keyedByIcu_ = 0;
};

// The user's locale as ICU names it; empty for the C locale.
QByteArray collationLocale();

} // namespace korvid::collation
