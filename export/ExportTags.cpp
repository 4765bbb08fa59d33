#include "ExportTags.h"

#include <QDateTime>

#include <xxhash.h>

#include <taglib/aifffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/unknownframe.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace korvid::exporting::detail {

namespace {

// What the file holds, from its first bytes: its name may say anything.
enum class Form { Unknown, Mpeg, Mp4, Wav, Aiff };

Form sniff(int fd) {
    unsigned char b[12] = {};
    ssize_t n = 0;
    do
        n = ::pread(fd, b, sizeof b, 0);
    while (n < 0 && errno == EINTR);
    if (n < 12)
        return Form::Unknown;
    const auto is = [&b](int at, const char* text) {
        return std::memcmp(b + at, text, 4) == 0;
    };
    if (std::memcmp(b, "ID3", 3) == 0 || (b[0] == 0xFF && (b[1] & 0xE0) == 0xE0))
        return Form::Mpeg;
    if (is(4, "ftyp"))
        return Form::Mp4;
    if (is(0, "RIFF") && is(8, "WAVE"))
        return Form::Wav;
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return Form::Aiff;
    return Form::Unknown;
}

const TagLib::String kRating("FMPS_Rating");
const TagLib::String kPlays("FMPS_Playcount");
const TagLib::String kSkips("SKIPCOUNT");
const TagLib::String kPlayed("LASTPLAYED");
const TagLib::String kMp4Prefix("----:com.apple.iTunes:");
const TagLib::ByteVector kPopm("POPM");
const TagLib::ByteVector kPcnt("PCNT");

TagLib::String text(const QString& s) {
    return TagLib::String(s.toUtf8().constData(), TagLib::String::UTF8);
}
QString qtext(const TagLib::String& s) {
    return QString::fromUtf8(s.toCString(true));
}

// FMPS ratings run from 0.0 to 1.0; the player's 0-100 in steps of twenty gives 0.2 ... 1.
QString ratingText(int rating) {
    return QString::number(rating / 100.0, 'g', 4);
}
QString timeText(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}
qint64 timeOf(const QString& text) {
    const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    return t.isValid() ? t.toSecsSinceEpoch() : -1;
}
int ratingOf(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && v >= 0 && v <= 1 ? int(std::lround(v * 100)) : -1;
}
int countOf(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : -1;
}

// The ID3v2 fields: the e-mail-less POPM the players read (0-255, the counter beside it) and the
// FMPS texts, which come first with every reader that reads both.
void setId3(TagLib::ID3v2::Tag& tag, const SongTags& t) {
    using namespace TagLib::ID3v2;
    for (const TagLib::String& d : {kRating, kPlays, kSkips, kPlayed})
        while (UserTextIdentificationFrame* f = UserTextIdentificationFrame::find(&tag, d))
            tag.removeFrame(f);
    const FrameList popm = tag.frameList(kPopm);
    for (Frame* f : popm)
        if (auto* p = dynamic_cast<PopularimeterFrame*>(f); p && p->email().isEmpty())
            tag.removeFrame(p);
    tag.removeFrames(kPcnt);

    auto add = [&tag](const TagLib::String& description, const QString& value) {
        tag.addFrame(new UserTextIdentificationFrame(description, TagLib::StringList(text(value))));
    };
    if (t.rating > 0)
        add(kRating, ratingText(t.rating));
    add(kPlays, QString::number(t.playCount));
    add(kSkips, QString::number(t.skipCount));
    if (t.lastPlayed > 0)
        add(kPlayed, timeText(t.lastPlayed));
    auto* p = new PopularimeterFrame();
    p->setRating(int(std::lround(t.rating * 255.0 / 100.0)));
    p->setCounter(unsigned(t.playCount));
    tag.addFrame(p);
    // TagLib has no class for the play counter: the frame is made from its bytes (a 32-bit count).
    TagLib::ByteVector pcnt = kPcnt;
    pcnt.append(TagLib::ByteVector::fromUInt(4));
    pcnt.append(TagLib::ByteVector(2, '\0'));
    pcnt.append(TagLib::ByteVector::fromUInt(unsigned(t.playCount)));
    tag.addFrame(new UnknownFrame(pcnt));
}

void readId3(TagLib::ID3v2::Tag& tag, ReadTags& out) {
    using namespace TagLib::ID3v2;
    auto value = [&tag](const TagLib::String& d) -> QString {
        UserTextIdentificationFrame* f = UserTextIdentificationFrame::find(&tag, d);
        return f && f->fieldList().size() > 1 ? qtext(f->fieldList()[1]) : QString();
    };
    out.rating = ratingOf(value(kRating));
    out.playCount = countOf(value(kPlays));
    out.skipCount = countOf(value(kSkips));
    out.lastPlayed = timeOf(value(kPlayed));
    for (Frame* f : tag.frameList(kPopm))
        if (auto* p = dynamic_cast<PopularimeterFrame*>(f); p && p->email().isEmpty()) {
            out.popmRating = p->rating();
            out.popmCounter = int(p->counter());
        }
    for (Frame* f : tag.frameList(kPcnt))
        if (const TagLib::ByteVector data = f->render().mid(10); data.size() >= 4)
            out.pcnt = int(data.toUInt(0, 4, true));
    out.any = out.playCount >= 0 || out.popmCounter >= 0;
}

void setMp4(TagLib::MP4::Tag& tag, const SongTags& t) {
    auto set = [&tag](const TagLib::String& name, const QString& value) {
        tag.setItem(kMp4Prefix + name, TagLib::StringList(text(value)));
    };
    if (t.rating > 0)
        set(kRating, ratingText(t.rating));
    else
        tag.removeItem(kMp4Prefix + kRating);
    set(kPlays, QString::number(t.playCount));
    set(kSkips, QString::number(t.skipCount));
    if (t.lastPlayed > 0)
        set(kPlayed, timeText(t.lastPlayed));
    else
        tag.removeItem(kMp4Prefix + kPlayed);
}

void readMp4(TagLib::MP4::Tag& tag, ReadTags& out) {
    auto value = [&tag](const TagLib::String& name) -> QString {
        const TagLib::MP4::Item item = tag.item(kMp4Prefix + name);
        return item.isValid() && !item.toStringList().isEmpty() ? qtext(item.toStringList().front())
                                                                : QString();
    };
    out.rating = ratingOf(value(kRating));
    out.playCount = countOf(value(kPlays));
    out.skipCount = countOf(value(kSkips));
    out.lastPlayed = timeOf(value(kPlayed));
    out.any = out.playCount >= 0;
}

// Runs `use` on the tag container of the file's form in `stream`; false when TagLib cannot read
// it. With `writing` the changes are saved into the stream.
template <class Use>
bool withTags(TagLib::IOStream& stream, bool writing, Form form, Use&& use, bool& saved) {
    saved = false;
    switch (form) {
    case Form::Mpeg: {
        TagLib::MPEG::File f(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!f.isValid())
            return false;
        const bool had = f.hasID3v2Tag();
        TagLib::ID3v2::Tag* tag = f.ID3v2Tag(writing);
        if (!tag)
            return !had;
        use(static_cast<TagLib::ID3v2::Tag&>(*tag));
        // A tag of version 2.3 stays 2.3 (the form most readers know best); others become 2.4.
        const auto version =
            had && tag->header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
        if (writing)
            saved = f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version,
                           TagLib::File::DoNotDuplicate);
        return true;
    }
    case Form::Mp4: {
        TagLib::MP4::File f(&stream, false);
        if (!f.isValid() || !f.tag())
            return false;
        use(*f.tag());
        if (writing)
            saved = f.save();
        return true;
    }
    case Form::Wav: {
        TagLib::RIFF::WAV::File f(&stream, false);
        if (!f.isValid() || !f.ID3v2Tag())
            return false;
        use(*f.ID3v2Tag());
        if (writing)
            saved = f.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone);
        return true;
    }
    case Form::Aiff: {
        TagLib::RIFF::AIFF::File f(&stream, false);
        if (!f.isValid() || !f.tag())
            return false;
        use(*f.tag());
        if (writing)
            saved = f.save();
        return true;
    }
    case Form::Unknown:
        break;
    }
    return false;
}

struct Setter {
    const SongTags& tags;
    void operator()(TagLib::ID3v2::Tag& tag) const { setId3(tag, tags); }
    void operator()(TagLib::MP4::Tag& tag) const { setMp4(tag, tags); }
};
struct Reader {
    ReadTags& out;
    void operator()(TagLib::ID3v2::Tag& tag) const { readId3(tag, out); }
    void operator()(TagLib::MP4::Tag& tag) const { readMp4(tag, out); }
};

bool readBackAsWritten(const ReadTags& r, const SongTags& t, Form form) {
    const bool common = r.rating == (t.rating > 0 ? t.rating : -1) && r.playCount == t.playCount &&
                        r.skipCount == t.skipCount && r.lastPlayed == (t.lastPlayed > 0 ? t.lastPlayed : -1);
    if (form == Form::Mp4)
        return common;
    return common && r.popmCounter == t.playCount && r.pcnt == t.playCount &&
           r.popmRating == int(std::lround(t.rating * 255.0 / 100.0));
}

// The same on the file open at `fd`.
template <class Use> bool withFileTags(int fd, bool writing, Form form, Use&& use, bool& saved) {
    const int copy = ::dup(fd);
    if (copy < 0)
        return false;
    TagLib::FileStream stream(copy, !writing);
    if (!stream.isOpen()) {
        ::close(copy);
        return false;
    }
    return withTags(stream, writing, form, std::forward<Use>(use), saved);
}

// A song up to this size is tagged in memory and only its changed bytes are written back:
// TagLib's own file writes move data a kilobyte at a time.
constexpr qint64 kTagInMemory = qint64(64) << 20;

bool readWhole(int fd, qint64 size, TagLib::ByteVector& out) {
    out.resize(unsigned(size));
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::pread(fd, out.data() + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes bytes [from, to) of `bytes` at the same place in the file.
bool writeRange(int fd, const TagLib::ByteVector& bytes, qint64 from, qint64 to) {
    for (qint64 done = from; done < to;) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, size_t(to - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Where two buffers of `n` bytes first differ (`n` when they do not); the same from the end:
// how many bytes are left before their equal tails. A page at a time through memcmp first.
qint64 firstDifference(const char* a, const char* b, qint64 n) {
    constexpr qint64 kBlock = 4096;
    qint64 i = 0;
    while (i + kBlock <= n && std::memcmp(a + i, b + i, kBlock) == 0)
        i += kBlock;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}
qint64 beforeEqualTail(const char* a, const char* b, qint64 from, qint64 end) {
    constexpr qint64 kBlock = 4096;
    while (end - kBlock >= from && std::memcmp(a + end - kBlock, b + end - kBlock, kBlock) == 0)
        end -= kBlock;
    while (end > from && a[end - 1] == b[end - 1])
        --end;
    return end;
}

// Writes the tags through memory; nothing when the file is too large for that (`handled` false).
// A failed write back can leave the file changed in part: the caller's check of the bytes sees it.
TagResult writeInMemory(int fd, Form form, const SongTags& tags, bool& handled) {
    handled = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size > kTagInMemory)
        return {};
    TagLib::ByteVector original;
    if (!readWhole(fd, st.st_size, original))
        return {};
    handled = true;
    TagLib::ByteVectorStream stream(original);
    bool saved = false;
    if (!withTags(stream, true, form, Setter{tags}, saved))
        return {TagResult::NotTaggable, QStringLiteral("its tags cannot be read")};
    if (!saved)
        return {TagResult::Failed, QStringLiteral("the tags could not be saved")};
    // Only the changed bytes go back. A tag that fits the room left behind it (as players'
    // software leaves it) changes a few kilobytes in place; one that grows moves all that follows.
    const TagLib::ByteVector& tagged = *stream.data();
    const char* now = tagged.data();
    const char* was = std::as_const(original).data();
    const qint64 first = firstDifference(now, was, std::min<qint64>(tagged.size(), original.size()));
    const qint64 end =
        tagged.size() == original.size() ? beforeEqualTail(now, was, first, tagged.size()) : tagged.size();
    if (!writeRange(fd, tagged, first, end) ||
        (tagged.size() < original.size() && ::ftruncate(fd, off_t(tagged.size())) != 0))
        return {TagResult::Failed, QStringLiteral("the tags could not be saved")};
    TagResult done{TagResult::Tagged, {}};
    done.known = true;
    done.hash = XXH3_64bits(now, size_t(tagged.size()));
    done.size = tagged.size();
    return done;
}

} // namespace

ReadTags readSongTags(int fd) {
    ReadTags out;
    bool saved = false;
    withFileTags(fd, false, sniff(fd), Reader{out}, saved);
    return out;
}

TagResult writeSongTags(int fd, const SongTags& tags) {
    const Form form = sniff(fd);
    if (form == Form::Unknown)
        return {TagResult::NotTaggable, QStringLiteral("not an MP3, MPEG-4, WAV or AIFF file")};
    bool handled = false;
    const TagResult inMemory = writeInMemory(fd, form, tags, handled);
    bool saved = false;
    if (handled && inMemory.outcome != TagResult::Tagged)
        return inMemory;
    if (!handled && !withFileTags(fd, true, form, Setter{tags}, saved))
        return {TagResult::NotTaggable, QStringLiteral("its tags cannot be read")};
    if (!handled && !saved)
        return {TagResult::Failed, QStringLiteral("the tags could not be saved")};
    // Read back from the file as it now is.
    ReadTags back;
    if (!withFileTags(fd, false, form, Reader{back}, saved) || !readBackAsWritten(back, tags, form))
        return {TagResult::Failed, QStringLiteral("the tags read back are not the ones written")};
    return handled ? inMemory : TagResult{TagResult::Tagged, {}};
}

} // namespace korvid::exporting::detail
