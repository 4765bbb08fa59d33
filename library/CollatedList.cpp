#include "CollatedList.h"

#include "ParallelRanges.h"

#include <QCollator>
#include <QHashFunctions>
#include <QLocale>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvid {

namespace {

QCollator caseBlindCollator() {
    QCollator c(QLocale::system());
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

// Texts are case-folded before their keys are made: some collation back ends (the C locale's)
// keep case in their keys otherwise.
constexpr size_t kParallelKeys = 4000;
constexpr size_t kPlainKeysWorthIt = 4000;
constexpr size_t kAhead = 8; // texts between a prefetch and the read
constexpr uint32_t kEmptySlot = UINT32_MAX;

// The order of a list of texts, each text's position among the others: index order among
// texts that compare equal, so the first met of an equal run comes first.
struct Ranked {
    std::vector<uint32_t> order; // indices into the texts, sorted
    std::vector<bool> startsRun; // per position in `order`: differs from the one before
};

// Case folding of the Basic Multilingual Plane, a block of 256 code points at a time, each block
// worked out from Qt's own folding the first time a text needs it. A code point that folds to
// more than one, or a surrogate, is marked; a text with one is folded by Qt as a whole.
constexpr char16_t kFoldsAsAWhole = 0xD800; // never a folding's result on its own

const char16_t* foldBlock(char16_t u) {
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
    static PlainKeys* of(const QByteArray& locale, UCollator* collator, bool make) {
        static std::mutex lock;
        static std::vector<std::pair<QByteArray, std::unique_ptr<PlainKeys>>>
            tables; // for the program's life
        const std::lock_guard<std::mutex> hold(lock);
        for (const auto& [name, table] : tables)
            if (name == locale)
                return table.get();
        if (!make)
            return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<PlainKeys> made;
        if (ucol_getAttribute(collator, UCOL_FRENCH_COLLATION, &status) == UCOL_OFF &&
            ucol_getAttribute(collator, UCOL_CASE_LEVEL, &status) == UCOL_OFF && U_SUCCESS(status)) {
            made.reset(new PlainKeys(collator));
            if (!made->usable_)
                made.reset();
        }
        tables.emplace_back(locale, std::move(made));
        return tables.back().second.get();
    }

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

    ~PlainKeys() {
        for (std::atomic<Block*>& block : blocks_)
            delete block.load(std::memory_order_relaxed);
    }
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

    explicit PlainKeys(UCollator* collator) : excluded_(kCodePoints) {
        // A contraction forms, and a prefix context changes its last character's weights, only in
        // a text that holds all its characters; so one character of each, never plain, keeps them
        // all out of plain texts. None is needed where one is never plain anyway (a combining
        // mark); a noncharacter is taken where there is one (ICU keeps boundaries so); otherwise
        // the character the most of the remaining ones share, until none remains.
        // The locale's sequences are the root collation's and those its tailoring adds.
        const USet* root = rootSequences();
        UErrorCode status = U_ZERO_ERROR;
        USet* tailored = ucol_getTailoredSet(collator, &status);
        if (!root || U_FAILURE(status)) {
            uset_close(tailored);
            return;
        }
        std::vector<std::vector<UChar32>> open; // the sequences no excluded character keeps out yet
        std::u16string s(64, u'\0');
        for (const USet* set : {root, static_cast<const USet*>(tailored)})
            for (int32_t i = 0, items = uset_getItemCount(set); i < items; ++i) {
                UChar32 start, end;
                status = U_ZERO_ERROR;
                int32_t length = uset_getItem(set, i, &start, &end, reinterpret_cast<UChar*>(s.data()),
                                              int32_t(s.size()), &status);
                if (status == U_BUFFER_OVERFLOW_ERROR) {
                    s.resize(size_t(length));
                    status = U_ZERO_ERROR;
                    length = uset_getItem(set, i, &start, &end, reinterpret_cast<UChar*>(s.data()),
                                          int32_t(s.size()), &status);
                }
                if (U_FAILURE(status) || length <= 0)
                    continue;
                std::vector<UChar32> points;
                for (int32_t j = 0; j < length;) {
                    UChar32 c;
                    U16_NEXT(s.data(), j, length, c);
                    points.push_back(c);
                }
                if (std::any_of(points.begin(), points.end(), [](UChar32 c) {
                        return u_getIntPropertyValue(c, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0;
                    }))
                    continue;
                const auto nonchar = std::find_if(points.begin(), points.end(),
                                                  [](UChar32 c) { return U_IS_UNICODE_NONCHAR(c); });
                if (nonchar != points.end())
                    excluded_[size_t(*nonchar)] = true;
                else
                    open.push_back(std::move(points));
            }
        uset_close(tailored);
        while (true) {
            std::erase_if(open, [&](const std::vector<UChar32>& points) {
                return std::any_of(points.begin(), points.end(),
                                   [&](UChar32 c) { return bool(excluded_[size_t(c)]); });
            });
            if (open.empty())
                break;
            std::unordered_map<UChar32, size_t> shared;
            for (const std::vector<UChar32>& points : open)
                for (UChar32 c : std::set<UChar32>(points.begin(), points.end()))
                    ++shared[c];
            const auto most =
                std::max_element(shared.begin(), shared.end(), [](const auto& a, const auto& b) {
                    // Of as many, the last in code point order: plain letters come early there.
                    return a.second < b.second || (a.second == b.second && a.first < b.first);
                });
            excluded_[size_t(most->first)] = true;
        }
        // The reference neighbour: a character with one primary and the common secondary.
        for (char16_t r : {u'0', u'a', u'x', u'1'}) {
            Unit& unit = slot(r);
            if (learn(r, unit, collator) == kPlain && unit.markBytes == 0) {
                reference_ = r;
                break;
            }
        }
        if (!reference_)
            return;
        // Long runs of the common secondary, counted in several bytes.
        std::u16string run;
        const Unit& r = slot(reference_);
        std::string scratch;
        for (int count = 1; count <= 3 * kCommonMax; ++count) {
            run.push_back(reference_);
            char written[room(3 * kCommonMax)];
            Writer w(written, scratch);
            for (int i = 0; i < count; ++i)
                w.add(r);
            if (std::string_view(written, size_t(w.finish() - written)) != icuKey(collator, run))
                return;
        }
        for (char16_t c = 0; c < 0x80; ++c) {
            const Unit* u = ascii_[c] = find(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c, collator);
            if (u && u->primary && !u->compressible && !u->markBytes)
                asciiRun_[c] = {u->primaryBytes, u->primaryLength};
        }
        usable_ = true;
    }

    // The root collation's contractions and prefix contexts, worked out once.
    static const USet* rootSequences() {
        static const USet* const sequences = [] {
            UErrorCode status = U_ZERO_ERROR;
            UCollator* root = ucol_open("", &status);
            USet* set = uset_openEmpty();
            if (U_SUCCESS(status))
                ucol_getContractionsAndExpansions(root, set, nullptr, true, &status);
            ucol_close(root);
            if (U_FAILURE(status)) {
                uset_close(set);
                return static_cast<USet*>(nullptr);
            }
            uset_freeze(set);
            return set; // for the life of the program
        }();
        return sequences;
    }

    static std::string icuKey(UCollator* collator, std::u16string_view text) {
        std::string key(32 + 8 * text.size(), '\0');
        const int32_t size =
            ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()),
                            reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
        key.resize(size_t(size) <= key.size() && size > 0 ? size_t(size) : 0);
        return key;
    }

    Unit& slot(char32_t c) {
        std::atomic<Block*>& b = blocks_[c >> 8];
        Block* block = b.load(std::memory_order_acquire);
        if (!block) {
            Block* made = new Block;
            if (b.compare_exchange_strong(block, made, std::memory_order_acq_rel))
                block = made;
            else
                delete made; // another thread's came first
        }
        return (*block)[c & 0xFF];
    }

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

    // Works out whether `c` is plain and its weights if so, and publishes the result.
    State learn(char32_t c, Unit& unit, UCollator* collator) {
        const State state = weigh(c, unit, collator);
        unit.state.store(state, std::memory_order_release);
        return state;
    }

    // The UTF-16 of code points.
    static std::u16string utf16(std::initializer_list<char32_t> points) {
        std::u16string text;
        for (char32_t c : points) {
            if (QChar::requiresSurrogates(c)) {
                text.push_back(QChar::highSurrogate(c));
                text.push_back(QChar::lowSurrogate(c));
            } else {
                text.push_back(char16_t(c));
            }
        }
        return text;
    }

    State weigh(char32_t c, Unit& unit, UCollator* collator) {
        if (c >= kCodePoints || excluded_[c] || QChar::isSurrogate(c) ||
            u_getIntPropertyValue(UChar32(c), UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0)
            return kOther;
        const std::u16string one = utf16({c});
        const std::string key = icuKey(collator, one);
        const size_t separator = key.find('\x01');
        if (key.empty() || key.back() != '\0' || separator == std::string::npos)
            return kOther;
        const std::string_view primary(key.data(), separator);
        const std::string_view secondary(key.data() + separator + 1, key.size() - separator - 2);
        if (primary.empty())
            return secondary.empty() ? kIgnorable : kOther; // ignorable at these strengths, or a mark
        if (primary.size() > 4 || secondary.empty())
            return kOther;
        for (size_t i = 0; i < 4; ++i)
            unit.primary = unit.primary << 8 | (i < primary.size() ? uint8_t(primary[i]) : 0);
        std::memcpy(&unit.primaryBytes, primary.data(), primary.size());
        unit.primaryLength = uint8_t(primary.size());
        const std::string_view marks = secondary.substr(1);
        if (marks.size() > sizeof unit.marks)
            return kOther;
        if (!marks.empty()) {
            // One common secondary, then the marks': its count byte tells which side they lie.
            unit.marksBelow = uint8_t(secondary[0]) == kCommonLow;
            if (!unit.marksBelow && uint8_t(secondary[0]) != kCommonHigh)
                return kOther;
            if (unit.marksBelow && uint8_t(marks[0]) >= kCommonLow)
                return kOther;
            for (char m : marks)
                if (uint8_t(m) <= 0x01 || uint8_t(m) == kCommonLow)
                    return kOther;
        } else if (uint8_t(secondary[0]) != kCommonLow) {
            return kOther;
        }
        unit.markBytes = uint8_t(marks.size());
        std::memcpy(unit.marks, marks.data(), marks.size());
        // Its lead byte kept or left out when it repeats, then beside the reference, both ways.
        const std::string twice = icuKey(collator, utf16({c, c}));
        std::string scratch;
        auto matches = [&](std::initializer_list<const Unit*> units, const std::string& expected) {
            char written[room(4)];
            Writer w(written, scratch);
            for (const Unit* u : units)
                w.add(*u);
            return std::string_view(written, size_t(w.finish() - written)) == expected;
        };
        unit.compressible = false;
        if (!matches({&unit, &unit}, twice)) {
            unit.compressible = true;
            if (!matches({&unit, &unit}, twice))
                return kOther;
        }
        if (reference_ && c != reference_) {
            const Unit& r = slot(reference_);
            if (!matches({&r, &unit}, icuKey(collator, utf16({reference_, c}))) ||
                !matches({&unit, &r}, icuKey(collator, utf16({c, reference_}))))
                return kOther;
        }
        return kPlain;
    }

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

// The C locale's keys, laid end to end: each text's case-folded form as UTF-8, compared as a C
// string (it ends at the first NUL). Texts of the Basic Multilingual Plane are folded a code
// point at a time from the blocks above, plain ASCII four code units at a time, and so are their
// surrogate pairs; a text with a lone surrogate or a code point that folds to more than one is
// folded by Qt, and encoded here unless it holds a surrogate (Qt's own encoder decides what a
// lone one becomes). Every byte behind the last key is zero, at least sixteen of them, so a key's
// words can always be read whole.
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

    // The key of a text with a code point that folds to more than one, or a surrogate, written
    // at the end; gives the end of what it wrote.
    char* appendFoldedByQt(const QString& text) {
        const QString folded = text.toCaseFolded();
        const char16_t* f = reinterpret_cast<const char16_t*>(folded.constData());
        const size_t m = size_t(folded.size());
        char* const start = room(3 * m + 1);
        char* k = start;
        for (size_t j = 0; j < m; ++j) {
            if (f[j] >= 0xD800 && f[j] < 0xE000) {
                std::fill(start, k, '\0');
                const QByteArray utf8 = folded.toUtf8();
                k = room(size_t(utf8.size()) + 1);
                std::memcpy(k, utf8.constData(), size_t(utf8.size()));
                return k + utf8.size();
            }
            appendUtf8(f[j], k);
        }
        return k;
    }

    std::string bytes_;
    size_t used_ = 0;
};

// Eight key bytes from `k` on, big-endian, zero from the key's end on: comparing two of these
// compares those bytes of the C strings. A zero lowest byte means the key ended within them.
// Eight bytes are read whatever the key's length (see KeyBytes).
uint64_t keyWord(const char* k) {
    uint64_t word;
    std::memcpy(&word, k, 8);
    // The lowest flagged byte is the first zero one; the bytes from it on are cleared.
    const uint64_t zero = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
    if (zero)
        word &= (zero ^ (zero - 1)) >> 8;
    return __builtin_bswap64(word);
}

// A text of the list as the sort sees it: its key's first sixteen bytes inline, so nearly all
// comparisons stay inside the entries, and the text's place in the list for ties.
struct KeyedEntry {
    uint64_t head, next; // key bytes 0-7 and 8-15 (zero when the key ended within the first)
    uint32_t index;      // position in the list
    uint32_t keyAt;      // where its key starts in its part's key bytes
};

struct KeyedBefore {
    bool operator()(const KeyedEntry& a, const KeyedEntry& b) const {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.next != b.next)
            return a.next < b.next;
        return a.index < b.index;
    }
};

// Byte `b` (0-15) of an entry's inline key.
inline unsigned keyByte(const KeyedEntry& e, unsigned b) {
    return unsigned((b < 8 ? e.head >> (56 - 8 * b) : e.next >> (120 - 8 * b)) & 0xFF);
}

// Sorts entries that arrive in index order by their inline keys, a byte at a time from byte
// `b` on, with `spare` as room for as many entries. Each pass keeps the order among entries
// with the same byte, so entries whose keys agree throughout stay in index order. A byte the
// entries all share is passed over; short stretches are left to a comparison sort.
void sortByKeyBytes(KeyedEntry* e, KeyedEntry* spare, size_t n, unsigned b) {
    constexpr size_t kSmall = 48;
    while (n > 1 && b < 16) {
        if (n <= kSmall) {
            std::sort(e, e + n, KeyedBefore{});
            return;
        }
        size_t count[256] = {};
        for (size_t i = 0; i < n; ++i)
            ++count[keyByte(e[i], b)];
        if (count[keyByte(e[0], b)] == n) { // all alike here
            if (keyByte(e[0], b) == 0)
                return; // the keys ended: they are equal, and in index order
            ++b;
            continue;
        }
        size_t start[256];
        for (size_t v = 0, at = 0; v < 256; ++v) {
            start[v] = at;
            at += count[v];
        }
        size_t fill[256];
        std::copy(start, start + 256, fill);
        for (size_t i = 0; i < n; ++i)
            spare[fill[keyByte(e[i], b)]++] = e[i];
        std::copy(spare, spare + n, e);
        // Byte 0 means the key ended: those are equal and already in order.
        for (size_t v = 1; v < 256; ++v)
            if (count[v] > 1)
                sortByKeyBytes(e + start[v], spare + start[v], count[v], b + 1);
        return;
    }
}

// True when the key goes on past its first sixteen bytes.
bool keyGoesOn(const KeyedEntry& e) {
    return (e.next & 0xFF) != 0;
}

// Texts met lately, by address: a load builds a recurring text once and shares it, so most
// repeats in a list such as the artists are the same text data and are passed over here without
// reading it. A slot keeps the last text that came to it; a repeat that finds another there goes
// on and is dropped as an equal key after the sort.
class RecentTexts {
public:
    bool seen(const QString& v) {
        const char16_t* d = reinterpret_cast<const char16_t*>(v.constData());
        const size_t slot = size_t((uintptr_t(d) >> 4) * 0x9E3779B97F4A7C15ull >> (64 - kBits));
        Slot& s = slots_[slot];
        if (s.data == d && s.size == v.size())
            return true;
        s = {d, v.size()};
        return false;
    }

private:
    static constexpr int kBits = 12;
    struct Slot {
        const char16_t* data = nullptr;
        qsizetype size = -1;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(size_t(1) << kBits);
};

// The user's collation, through ICU set up as Qt's collator sets it up for a case-blind
// comparison of the same locale, so that its keys order texts exactly as that collator's do.
class Collation {
public:
    // The locale's table of plain characters is used if there is one, and made once this has keyed
    // kPlainKeysWorthIt texts through ICU (making it takes about as long), or at once with
    // `plainKeysNow`.
    explicit Collation(const QByteArray& locale, bool plainKeysNow = false) : locale_(locale) {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open(locale.constData(), &status);
        if (U_FAILURE(status)) {
            collator_ = nullptr;
            return;
        }
        const std::pair<UColAttribute, UColAttributeValue> settings[] = {
            {UCOL_NORMALIZATION_MODE, UCOL_ON},
            {UCOL_STRENGTH, UCOL_SECONDARY}, // case-blind
            {UCOL_NUMERIC_COLLATION, UCOL_OFF},
            {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE},
        };
        for (const auto& [attribute, value] : settings) {
            status = U_ZERO_ERROR;
            ucol_setAttribute(collator_, attribute, value, &status);
        }
        plain_ = PlainKeys::of(locale, collator_, plainKeysNow);
    }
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

// The list by byte keys (`makeKeyer()` gives each thread its key maker): each text is read once,
// on one of a few threads, while its key is made and its reference taken for the result; the
// keys are sorted by their first sixteen bytes and the list's index, and only runs that agree
// there are keyed further. Of equal keys the first met comes first and is the one kept.
template <typename MakeKeyer>
QStringList distinctByKeys(std::span<const QString* const> values, const MakeKeyer& makeKeyer) {
    const size_t n = values.size();
    const size_t parts =
        n < kParallelKeys ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    // The texts that reach the sort, by index, and their entries: neither is set up beforehand
    // (each part fills its own stretch).
    std::unique_ptr<std::byte[]> heldBytes(new std::byte[n * sizeof(QString)]);
    QString* held = reinterpret_cast<QString*>(heldBytes.get());
    std::unique_ptr<KeyedEntry[]> entries(new KeyedEntry[n]);
    std::unique_ptr<KeyedEntry[]> spare(new KeyedEntry[n]);
    std::vector<std::optional<KeyBytes>> bytes(parts);
    std::vector<size_t> kept(parts); // entries each part filled, from its first index on
    auto firstOf = [&](size_t p) {
        return n * p / parts;
    };
    forEachRange(parts, 2, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) {
            const size_t first = firstOf(p), last = firstOf(p + 1);
            RecentTexts recent;
            KeyBytes& keys = bytes[p].emplace((last - first) * 24);
            auto keyOf = makeKeyer(); // one per thread
            KeyedEntry* out = entries.get() + first;
            for (size_t i = first; i < last; ++i) {
                // The songs and their texts lie far apart: ask for them well before they are read.
                if (i + 2 * kAhead < last)
                    __builtin_prefetch(values[i + 2 * kAhead]);
                if (i + kAhead < last) {
                    const char* d = reinterpret_cast<const char*>(values[i + kAhead]->constData());
                    __builtin_prefetch(d - 16); // its reference count
                    __builtin_prefetch(d);
                }
                const QString& v = *values[i];
                if (recent.seen(v))
                    continue;
                new (held + i) QString(v);
                const uint32_t at = keyOf(keys, v);
                const char* k = keys.at(at);
                const uint64_t head = keyWord(k);
                *out++ = {head, (head & 0xFF) != 0 ? keyWord(k + 8) : 0, uint32_t(i), at};
            }
            kept[p] = size_t(out - (entries.get() + first));
            sortByKeyBytes(entries.get() + first, spare.get() + first, kept[p], 0);
        }
    });
    // The parts' sorted runs, moved together and merged.
    KeyedEntry* e = entries.get();
    size_t total = kept[0];
    for (size_t p = 1; p < parts; ++p) {
        std::move(e + firstOf(p), e + firstOf(p) + kept[p], e + total);
        std::inplace_merge(e, e + total, e + total + kept[p], KeyedBefore{});
        total += kept[p];
    }
    auto partOf = [&](uint32_t index) {
        size_t p = parts - 1;
        while (firstOf(p) > index)
            --p;
        return p;
    };
    // Runs that agree in their first sixteen bytes and go on are keyed again by their next
    // sixteen and sorted once more, as deep as they agree. Keys found equal throughout are marked:
    // all but the first of such a run are left out. Runs are independent, so the sorted entries
    // are cut into stretches between runs, a stretch to a thread.
    std::vector<uint8_t> repeat(total);
    std::vector<size_t> cut(parts + 1, total);
    cut[0] = 0;
    for (size_t p = 1; p < parts; ++p) {
        size_t c = std::max(cut[p - 1], total * p / parts);
        while (c > 0 && c < total && e[c].head == e[c - 1].head && e[c].next == e[c - 1].next)
            ++c;
        cut[p] = c;
    }
    std::vector<size_t> distinct(parts);
    forEachRange(parts, 2, [&](size_t from, size_t to) {
        struct Run {
            size_t from, to, depth;
        };
        std::vector<Run> runs;
        for (size_t p = from; p < to; ++p) {
            runs.push_back({cut[p], cut[p + 1], 0});
            while (!runs.empty()) {
                const Run run = runs.back();
                runs.pop_back();
                for (size_t i = run.from; i < run.to;) {
                    size_t j = i + 1;
                    while (j < run.to && e[j].head == e[i].head && e[j].next == e[i].next)
                        ++j;
                    if (j - i > 1 && !keyGoesOn(e[i])) {
                        std::fill(repeat.begin() + qsizetype(i + 1), repeat.begin() + qsizetype(j), 1);
                    } else if (j - i > 1) {
                        const size_t depth = run.depth + 16;
                        for (size_t r = i; r < j; ++r) {
                            const char* k = bytes[partOf(e[r].index)]->at(e[r].keyAt) + depth;
                            e[r].head = keyWord(k);
                            e[r].next = (e[r].head & 0xFF) != 0 ? keyWord(k + 8) : 0;
                        }
                        sortByKeyBytes(e + i, spare.get() + i, j - i, 0); // a run is in index order
                        runs.push_back({i, j, depth});
                    }
                    i = j;
                }
            }
            distinct[p] = size_t(
                std::count(repeat.begin() + qsizetype(cut[p]), repeat.begin() + qsizetype(cut[p + 1]), 0));
        }
    });
    // Each stretch moves its texts into its place in the list and lets go of its repeats.
    size_t listed = 0;
    std::vector<size_t> firstListed(parts);
    for (size_t p = 0; p < parts; ++p) {
        firstListed[p] = listed;
        listed += distinct[p];
    }
    QStringList result(static_cast<qsizetype>(listed));
    QString* list = result.data();
    forEachRange(parts, 2, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) {
            QString* out = list + firstListed[p];
            for (size_t i = cut[p]; i < cut[p + 1]; ++i) {
                QString& text = held[e[i].index];
                if (!repeat[i])
                    *out++ = std::move(text);
                text.~QString();
            }
        }
    });
    return result;
}

// Any other locale: the collator's own sort keys, made on a few threads when there are many
// (for a list such as the titles, where nearly every text differs, they are most of the work).
Ranked rankByCollator(const std::vector<const QString*>& texts) {
    const size_t n = texts.size();
    std::vector<std::optional<QCollatorSortKey>> keys(n);
    forEachRange(n, kParallelKeys, [&](size_t from, size_t to) {
        const QCollator collator = caseBlindCollator(); // one per thread
        for (size_t i = from; i < to; ++i)
            keys[i].emplace(collator.sortKey(texts[i]->toCaseFolded()));
    });
    Ranked r;
    r.order.resize(n);
    std::iota(r.order.begin(), r.order.end(), uint32_t(0));
    std::sort(r.order.begin(), r.order.end(), [&](uint32_t a, uint32_t b) {
        const int c = keys[a]->compare(*keys[b]);
        return c < 0 || (c == 0 && a < b);
    });
    r.startsRun.resize(n);
    for (size_t i = 0; i < n; ++i)
        r.startsRun[i] = i == 0 || keys[r.order[i - 1]]->compare(*keys[r.order[i]]) != 0;
    return r;
}

} // namespace

namespace {

// Inserts into an open-addressing set of indices (never more than half full) unless an equal
// entry is there; true when inserted.
template <typename Hash, typename Equal>
bool insertOnce(std::vector<uint32_t>& slots, uint32_t index, size_t hash, Hash hashOf, Equal equal) {
    const size_t mask = slots.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        if (slots[s] == kEmptySlot) {
            slots[s] = index;
            return true;
        }
        if (hashOf(slots[s]) == hash && equal(slots[s]))
            return false;
    }
}

std::vector<uint32_t> emptySet(size_t entries) {
    return std::vector<uint32_t>(std::bit_ceil(std::max<size_t>(entries, 4) * 2), kEmptySlot);
}

// The user's locale as ICU names it; empty for the C locale.
QByteArray collationLocale() {
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        return {};
    return locale.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1();
}

} // namespace

QStringList collatedDistinct(std::span<const QString* const> values) {
    const QByteArray name = collationLocale();
    if (name.isEmpty())
        return distinctByKeys(values, [] {
            return [](KeyBytes& keys, const QString& text) {
                return keys.append(text);
            };
        });
    if (Collation(name).opened())
        return distinctByKeys(values, [&] { return Collation(name); });
    // No collation of ICU's own for the locale: Qt's collator decides, text by text.
    const qsizetype count = qsizetype(values.size());
    auto value = [&](qsizetype i) -> const QString& {
        return *values[size_t(i)];
    };
    // Identical texts are dropped first and cheaply, so the collation sees each text once. A
    // load builds a recurring text once and shares it, so most repeats are the same text data
    // and are dropped by its address, without reading the text.
    std::vector<const QString*> shared;
    {
        std::vector<const void*> data;
        std::vector<uint32_t> slots = emptySet(size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            const QString& v = value(i);
            const void* d = v.constData();
            if (insertOnce(
                    slots, uint32_t(data.size()), std::hash<const void*>{}(d),
                    [&](uint32_t k) { return std::hash<const void*>{}(data[k]); },
                    [&](uint32_t k) { return data[k] == d && shared[k]->size() == v.size(); })) {
                data.push_back(d);
                shared.push_back(&v);
            }
        }
    }
    // Then by content: the texts' hashes on a few threads (reading them is most of the cost).
    std::vector<size_t> hashes(shared.size());
    forEachRange(shared.size(), kParallelKeys, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            hashes[i] = qHash(QStringView(*shared[i]));
    });
    std::vector<const QString*> unique;
    std::vector<size_t> uniqueHashes;
    {
        std::vector<uint32_t> slots = emptySet(shared.size());
        for (size_t i = 0; i < shared.size(); ++i)
            if (insertOnce(
                    slots, uint32_t(unique.size()), hashes[i], [&](uint32_t k) { return uniqueHashes[k]; },
                    [&](uint32_t k) { return *unique[k] == *shared[i]; })) {
                unique.push_back(shared[i]);
                uniqueHashes.push_back(hashes[i]);
            }
    }
    const Ranked ranked = rankByCollator(unique);
    std::vector<uint32_t> kept;
    kept.reserve(ranked.order.size());
    for (size_t i = 0; i < ranked.order.size(); ++i)
        if (ranked.startsRun[i])
            kept.push_back(ranked.order[i]);
    // Each copy counts a reference in the text's own memory: filled on a few threads too.
    QStringList result(qsizetype(kept.size()));
    QString* out = result.data();
    forEachRange(kept.size(), kParallelKeys, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            out[i] = *unique[kept[i]];
    });
    return result;
}

QByteArray collationKeyOf(const QString& text) {
    const QByteArray name = collationLocale();
    KeyBytes keys(64);
    if (name.isEmpty())
        return QByteArray(keys.at(keys.append(text)));
    Collation collation(name, true);
    if (!collation.opened())
        return {};
    return QByteArray(keys.at(collation(keys, text)));
}

bool collatedEqual(const QString& a, const QString& b) {
    static thread_local const QCollator collator = caseBlindCollator();
    return collator.compare(a.toCaseFolded(), b.toCaseFolded()) == 0;
}

} // namespace korvid
