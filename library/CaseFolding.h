#pragma once

// Private to the catalogue's collation (CollatedList, CollationKeys, PlainCharacterTable): a
// text's case folding a code point at a time, as Qt folds a whole text, and its UTF-8.

#include <QChar>
#include <QString>

#include <atomic>

namespace korvid::collation {

// Case folding of the Basic Multilingual Plane, a block of 256 code points at a time, each block
// worked out from Qt's own folding the first time a text needs it. A code point that folds to
// more than one, or a surrogate, is marked; a text with one is folded by Qt as a whole.
constexpr char16_t kFoldsAsAWhole = 0xD800; // never a folding's result on its own

inline const char16_t* foldBlock(char16_t u) {
    static std::atomic<const char16_t*> blocks[256] = {};
    std::atomic<const char16_t*>& slot = blocks[u >> 8];
    if (const char16_t* block = slot.load(std::memory_order_acquire))
        return block;
    auto* made = new char16_t[256];
    for (int i = 0; i < 256; ++i) {
        const char16_t c = char16_t((u & 0xFF00) | i);
        const QString folded = c >= 0xD800 && c < 0xE000 ? QString() : QString(QChar(c)).toCaseFolded();
        made[i] = folded.size() == 1 && !folded[0].isSurrogate() ? folded[0].unicode() : kFoldsAsAWhole;
    }
    const char16_t* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        delete[] made; // another thread made it first
        return expected;
    }
    return made; // kept for the life of the program
}

// A text's case folding a code point at a time, as Qt folds the whole text: other code points of
// the Basic Multilingual Plane from the blocks above (the block last used kept at hand), a
// surrogate pair by its code point's folding (none outside that plane gives more than one).
constexpr char32_t kNotFolded = 0xFFFFFFFF; // a lone surrogate, or a folding into more than one
class CaseFolding {
public:
    // The folding of the code point that starts at p[i], which is not ASCII; `i` is left on its
    // last code unit.
    char32_t nonAscii(const char16_t* p, size_t n, size_t& i) {
        const char16_t u = p[i];
        if (QChar::isSurrogate(u)) {
            if (!QChar::isHighSurrogate(u) || i + 1 == n || !QChar::isLowSurrogate(p[i + 1]))
                return kNotFolded;
            ++i;
            return QChar::toCaseFolded(QChar::surrogateToUcs4(u, p[i]));
        }
        if (!block_ || u >> 8 != blockOf_) {
            block_ = foldBlock(u);
            blockOf_ = u >> 8;
        }
        const char16_t f = block_[u & 0xFF];
        return f == kFoldsAsAWhole ? kNotFolded : f;
    }

private:
    const char16_t* block_ = nullptr;
    char16_t blockOf_ = 0; // the high byte the block is for
};

// The UTF-8 of a code point that is not a surrogate.
inline void appendUtf8(char32_t u, char*& k) {
    if (u < 0x80) {
        *k++ = char(u);
    } else if (u < 0x800) {
        *k++ = char(0xC0 | u >> 6);
        *k++ = char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        *k++ = char(0xE0 | u >> 12);
        *k++ = char(0x80 | (u >> 6 & 0x3F));
        *k++ = char(0x80 | (u & 0x3F));
    } else {
        *k++ = char(0xF0 | u >> 18);
        *k++ = char(0x80 | (u >> 12 & 0x3F));
        *k++ = char(0x80 | (u >> 6 & 0x3F));
        *k++ = char(0x80 | (u & 0x3F));
    }
}

} // namespace korvid::collation
