#include "PlainCharacterTable.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

namespace korvid::collation {

PlainKeys* PlainKeys::of(const QByteArray& locale, UCollator* collator, bool make) {
    static std::mutex lock;
    static std::vector<std::pair<QByteArray, std::unique_ptr<PlainKeys>>> tables; // for the program's life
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

PlainKeys::~PlainKeys() {
    for (std::atomic<Block*>& block : blocks_)
        delete block.load(std::memory_order_relaxed);
}

namespace {

// The code points of a set's item `i` when it is a sequence; none when it is not. `s` is room for
// the item's text.
std::vector<UChar32> sequenceAt(const USet* set, int32_t i, std::u16string& s) {
    UChar32 start, end;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        uset_getItem(set, i, &start, &end, reinterpret_cast<UChar*>(s.data()), int32_t(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        s.resize(size_t(length));
        status = U_ZERO_ERROR;
        length = uset_getItem(set, i, &start, &end, reinterpret_cast<UChar*>(s.data()), int32_t(s.size()),
                              &status);
    }
    std::vector<UChar32> points;
    if (U_FAILURE(status) || length <= 0)
        return points;
    for (int32_t j = 0; j < length;) {
        UChar32 c;
        U16_NEXT(s.data(), j, length, c);
        points.push_back(c);
    }
    return points;
}

// Excludes, until every sequence of `open` holds an excluded character, the character the most
// of the remaining ones share.
void excludeMostShared(std::vector<std::vector<UChar32>> open, std::vector<bool>& excluded) {
    while (true) {
        std::erase_if(open, [&](const std::vector<UChar32>& points) {
            return std::any_of(points.begin(), points.end(),
                               [&](UChar32 c) { return bool(excluded[size_t(c)]); });
        });
        if (open.empty())
            break;
        std::unordered_map<UChar32, size_t> shared;
        for (const std::vector<UChar32>& points : open)
            for (UChar32 c : std::set<UChar32>(points.begin(), points.end()))
                ++shared[c];
        const auto most = std::max_element(shared.begin(), shared.end(), [](const auto& a, const auto& b) {
            // Of as many, the last in code point order: plain letters come early there.
            return a.second < b.second || (a.second == b.second && a.first < b.first);
        });
        excluded[size_t(most->first)] = true;
    }
}

} // namespace

PlainKeys::PlainKeys(UCollator* collator) : excluded_(kCodePoints) {
    if (!excludeSequences(collator) || !chooseReference(collator) || !commonRunsMatch(collator))
        return;
    learnAscii(collator);
    usable_ = true;
}

// A contraction forms, and a prefix context changes its last character's weights, only in a text
// that holds all its characters; so one character of each, never plain, keeps them all out of
// plain texts. None is needed where one is never plain anyway (a combining mark); a noncharacter
// is taken where there is one (ICU keeps boundaries so); otherwise the character the most of the
// remaining ones share, until none remains. The locale's sequences are the root collation's and
// those its tailoring adds.
bool PlainKeys::excludeSequences(UCollator* collator) {
    const USet* root = rootSequences();
    UErrorCode status = U_ZERO_ERROR;
    USet* tailored = ucol_getTailoredSet(collator, &status);
    if (!root || U_FAILURE(status)) {
        uset_close(tailored);
        return false;
    }
    std::vector<std::vector<UChar32>> open; // the sequences no excluded character keeps out yet
    std::u16string s(64, u'\0');
    for (const USet* set : {root, static_cast<const USet*>(tailored)})
        for (int32_t i = 0, items = uset_getItemCount(set); i < items; ++i) {
            std::vector<UChar32> points = sequenceAt(set, i, s);
            if (points.empty() || std::any_of(points.begin(), points.end(), [](UChar32 c) {
                    return u_getIntPropertyValue(c, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0;
                }))
                continue;
            const auto nonchar =
                std::find_if(points.begin(), points.end(), [](UChar32 c) { return U_IS_UNICODE_NONCHAR(c); });
            if (nonchar != points.end())
                excluded_[size_t(*nonchar)] = true;
            else
                open.push_back(std::move(points));
        }
    uset_close(tailored);
    excludeMostShared(std::move(open), excluded_);
    return true;
}

// The reference neighbour: a character with one primary and the common secondary.
bool PlainKeys::chooseReference(UCollator* collator) {
    for (char16_t r : {u'0', u'a', u'x', u'1'}) {
        Unit& unit = slot(r);
        if (learn(r, unit, collator) == kPlain && unit.markBytes == 0) {
            reference_ = r;
            return true;
        }
    }
    return false;
}

// Long runs of the common secondary, counted in several bytes, come out as ICU writes them.
bool PlainKeys::commonRunsMatch(UCollator* collator) {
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
            return false;
    }
    return true;
}

void PlainKeys::learnAscii(UCollator* collator) {
    for (char16_t c = 0; c < 0x80; ++c) {
        const Unit* u = ascii_[c] = find(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c, collator);
        if (u && u->primary && !u->compressible && !u->markBytes)
            asciiRun_[c] = {u->primaryBytes, u->primaryLength};
    }
}

// The root collation's contractions and prefix contexts, worked out once.
const USet* PlainKeys::rootSequences() {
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

std::string PlainKeys::icuKey(UCollator* collator, std::u16string_view text) {
    std::string key(32 + 8 * text.size(), '\0');
    const int32_t size =
        ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()),
                        reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    key.resize(size_t(size) <= key.size() && size > 0 ? size_t(size) : 0);
    return key;
}

PlainKeys::Unit& PlainKeys::slot(char32_t c) {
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

// Works out whether `c` is plain and its weights if so, and publishes the result.
PlainKeys::State PlainKeys::learn(char32_t c, Unit& unit, UCollator* collator) {
    const State state = weigh(c, unit, collator);
    unit.state.store(state, std::memory_order_release);
    return state;
}

// The UTF-16 of code points.
std::u16string PlainKeys::utf16(std::initializer_list<char32_t> points) {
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

PlainKeys::State PlainKeys::weigh(char32_t c, Unit& unit, UCollator* collator) {
    if (c >= kCodePoints || excluded_[c] || QChar::isSurrogate(c) ||
        u_getIntPropertyValue(UChar32(c), UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0)
        return kOther;
    const State alone = takeWeights(icuKey(collator, utf16({c})), unit);
    if (alone != kPlain)
        return alone;
    return laidOutAsIcuLaysOut(c, unit, collator) ? kPlain : kOther;
}

// The weights of a character from ICU's key of it alone: kPlain once they are in `unit`.
PlainKeys::State PlainKeys::takeWeights(const std::string& key, Unit& unit) {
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
    return kPlain;
}

// True when the keys written here from `unit` are ICU's: the character twice (its lead byte kept
// or left out when it repeats; `compressible` is set by what ICU does), then beside the
// reference, both ways.
bool PlainKeys::laidOutAsIcuLaysOut(char32_t c, Unit& unit, UCollator* collator) {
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
            return false;
    }
    if (reference_ && c != reference_) {
        const Unit& r = slot(reference_);
        if (!matches({&r, &unit}, icuKey(collator, utf16({reference_, c}))) ||
            !matches({&unit, &r}, icuKey(collator, utf16({c, reference_}))))
            return false;
    }
    return true;
}

} // namespace korvid::collation
