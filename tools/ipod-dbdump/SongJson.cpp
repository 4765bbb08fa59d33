#include "SongJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <cstdio>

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

} // namespace

void JsonLineWriter::key(const char* name) {
    if (line_.back() != '{')
        line_ += ',';
    line_ += '"';
    line_ += name;
    line_ += "\":";
}

// Qt's escapes: the two JSON specials, the short forms of five controls, \u00XX for the other
// controls, UTF-8 for everything else, and \uXXXX for a surrogate that has no partner.
void JsonLineWriter::string(const QString& text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = p + text.size();
    line_ += '"';
    while (p != end) {
        const char16_t* run = p;
        while (p != end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
            ++p;
        for (; run != p; ++run)
            line_ += char(*run);
        if (p == end)
            break;
        const char16_t u = *p++;
        if (u < 0x80) {
            line_ += '\\';
            switch (u) {
            case '"':
                line_ += '"';
                break;
            case '\\':
                line_ += '\\';
                break;
            case '\b':
                line_ += 'b';
                break;
            case '\f':
                line_ += 'f';
                break;
            case '\n':
                line_ += 'n';
                break;
            case '\r':
                line_ += 'r';
                break;
            case '\t':
                line_ += 't';
                break;
            default:
                line_ += "u00";
                line_ += hexDigit(u >> 4);
                line_ += hexDigit(u & 0xF);
            }
        } else if (u < 0x800) {
            line_ += char(0xC0 | u >> 6);
            line_ += char(0x80 | (u & 0x3F));
        } else if (isHighSurrogate(u) && p != end && isLowSurrogate(*p)) {
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            line_ += char(0xF0 | c >> 18);
            line_ += char(0x80 | (c >> 12 & 0x3F));
            line_ += char(0x80 | (c >> 6 & 0x3F));
            line_ += char(0x80 | (c & 0x3F));
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            line_ += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                line_ += hexDigit(u >> shift & 0xF);
        } else {
            line_ += char(0xE0 | u >> 12);
            line_ += char(0x80 | (u >> 6 & 0x3F));
            line_ += char(0x80 | (u & 0x3F));
        }
    }
    line_ += '"';
}

void JsonLineWriter::integer(qint64 value) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    line_.append(buf, size_t(n));
}

void JsonLineWriter::real(double value) {
    if (!std::isfinite(value)) {
        line_ += "null";
        return;
    }
    const QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    line_.append(text.constData(), size_t(text.size()));
}

void JsonLineWriter::song(const korvid::TSong& s) {
    // QJsonObject's key order: by code unit, so the capitalised names come first.
    line_.assign(1, '{');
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
    line_ += "}\n";
}

void JsonLineWriter::playlist(const korvid::Tplaylist& p) {
    line_.assign(1, '{');
    key("playlist");
    string(p.name);
    key("songs");
    line_ += '[';
    for (qsizetype i = 0; i < p.songs.size(); ++i) {
        if (i)
            line_ += ',';
        integer(p.songs[i]);
    }
    line_ += "]}\n";
}

void JsonLineWriter::print() const {
    std::fwrite(line_.data(), 1, line_.size(), stdout);
}

} // namespace dbdump
