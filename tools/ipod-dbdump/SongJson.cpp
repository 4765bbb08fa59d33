#include "SongJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dbdump {

QJsonObject songJson(const korvid::TSong& s) {
    return {
        {QStringLiteral("title"), s.title},         {QStringLiteral("filename"), s.filename},
        {QStringLiteral("filesize"), s.filesize},   {QStringLiteral("album"), s.album},
        {QStringLiteral("artist"), s.artist},       {QStringLiteral("Genre"), s.Genre},
        {QStringLiteral("Filetype"), s.Filetype},   {QStringLiteral("Comment"), s.Comment},
        {QStringLiteral("EQSetting"), s.EQSetting}, {QStringLiteral("Composer"), s.Composer},
        {QStringLiteral("Grouping"), s.Grouping},   {QStringLiteral("songid"), s.songid},
        {QStringLiteral("playcount"), s.playcount}, {QStringLiteral("lastplayed"), s.lastplayed},
    };
}

QJsonObject playlistJson(const korvid::Tplaylist& p) {
    QJsonArray songs;
    for (int32_t id : p.songs)
        songs.append(id);
    return {{QStringLiteral("playlist"), p.name}, {QStringLiteral("songs"), songs}};
}

void printLine(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

namespace {

char hexDigit(unsigned v) {
    return char(v < 10 ? '0' + v : 'a' + v - 10);
}

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u < 0xDC00;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u < 0xE000;
}

// A code unit that stands for itself: printable ASCII other than the two JSON specials.
bool isPlain(char16_t u) {
    return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
}

// Longest text one code unit becomes: a six-byte escape (a lone surrogate, a control).
constexpr size_t kMaxBytesPerUnit = 6;

} // namespace

char* JsonLineWriter::grow(size_t n) {
    line_.resize(std::max(line_.size() * 2, used_ + n));
    return line_.data() + used_;
}

void JsonLineWriter::append(const char* text, size_t n) {
    std::memcpy(room(n), text, n);
    used_ += n;
}

void JsonLineWriter::key(const char* name, size_t n) {
    char* out = room(n + 4);
    if (out[-1] != '{')
        *out++ = ',';
    *out++ = '"';
    std::memcpy(out, name, n);
    out += n;
    *out++ = '"';
    *out++ = ':';
    used_ = size_t(out - line_.data());
}

// Qt's escapes: the two JSON specials, the short forms of five controls, \u00XX for the other
// controls, UTF-8 for everything else, and \uXXXX for a surrogate that has no partner.
void JsonLineWriter::string(const QString& text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = p + text.size();
    char* out = room(size_t(text.size()) * kMaxBytesPerUnit + 2);
    *out++ = '"';
    while (p != end) {
#ifdef __SSE2__
        // Most tags are plain ASCII: eight units at a time while all of them are.
        while (end - p >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i low = _mm_cmplt_epi16(units, _mm_set1_epi16(0x20)); // signed: catches >= 0x8000 too
            const __m128i high = _mm_cmpgt_epi16(units, _mm_set1_epi16(0x7F));
            const __m128i quote = _mm_cmpeq_epi16(units, _mm_set1_epi16('"'));
            const __m128i slash = _mm_cmpeq_epi16(units, _mm_set1_epi16('\\'));
            const __m128i special = _mm_or_si128(_mm_or_si128(low, high), _mm_or_si128(quote, slash));
            if (_mm_movemask_epi8(special) != 0)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
            out += 8;
            p += 8;
        }
#endif
        while (p != end && isPlain(*p))
            *out++ = char(*p++);
        if (p == end)
            break;
        const char16_t u = *p++;
        if (u < 0x80) {
            *out++ = '\\';
            switch (u) {
            case '"':
                *out++ = '"';
                break;
            case '\\':
                *out++ = '\\';
                break;
            case '\b':
                *out++ = 'b';
                break;
            case '\f':
                *out++ = 'f';
                break;
            case '\n':
                *out++ = 'n';
                break;
            case '\r':
                *out++ = 'r';
                break;
            case '\t':
                *out++ = 't';
                break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hexDigit(u >> 4);
                *out++ = hexDigit(u & 0xF);
            }
        } else if (u < 0x800) {
            *out++ = char(0xC0 | u >> 6);
            *out++ = char(0x80 | (u & 0x3F));
        } else if (isHighSurrogate(u) && p != end && isLowSurrogate(*p)) {
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            *out++ = char(0xF0 | c >> 18);
            *out++ = char(0x80 | (c >> 12 & 0x3F));
            *out++ = char(0x80 | (c >> 6 & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            *out++ = '\\';
            *out++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                *out++ = hexDigit(u >> shift & 0xF);
        } else {
            *out++ = char(0xE0 | u >> 12);
            *out++ = char(0x80 | (u >> 6 & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        }
    }
    *out++ = '"';
    used_ = size_t(out - line_.data());
}

void JsonLineWriter::integer(qint64 value) {
    char* out = room(24);
    used_ = size_t(std::to_chars(out, out + 24, static_cast<long long>(value)).ptr - line_.data());
}

void JsonLineWriter::real(double value) {
    if (!std::isfinite(value)) {
        append("null", 4);
        return;
    }
    // A song that was never played: the usual value, and the one needing no conversion.
    if (std::bit_cast<uint64_t>(value) == 0) {
        append("0", 1);
        return;
    }
    const QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    append(text.constData(), size_t(text.size()));
}

void JsonLineWriter::song(const korvid::TSong& s) {
    // QJsonObject's key order: by code unit, so the capitalised names come first.
    used_ = 0;
    append("{", 1);
    key("Comment");
    string(s.Comment);
    key("Composer");
    string(s.Composer);
    key("EQSetting");
    string(s.EQSetting);
    key("Filetype");
    string(s.Filetype);
    key("Genre");
    string(s.Genre);
    key("Grouping");
    string(s.Grouping);
    key("album");
    string(s.album);
    key("artist");
    string(s.artist);
    key("filename");
    string(s.filename);
    key("filesize");
    string(s.filesize);
    key("lastplayed");
    real(s.lastplayed);
    key("playcount");
    integer(s.playcount);
    key("songid");
    integer(s.songid);
    key("title");
    string(s.title);
    append("}\n", 2);
}

void JsonLineWriter::playlist(const korvid::Tplaylist& p) {
    used_ = 0;
    append("{", 1);
    key("playlist");
    string(p.name);
    key("songs");
    append("[", 1);
    for (qsizetype i = 0; i < p.songs.size(); ++i) {
        if (i)
            append(",", 1);
        integer(p.songs[i]);
    }
    append("]}\n", 3);
}

void JsonLineWriter::print() const {
    std::fwrite(line_.data(), 1, used_, stdout);
}

} // namespace dbdump
