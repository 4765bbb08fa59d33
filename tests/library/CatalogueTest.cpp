#include "CollatedList.h"
#include "MusicFixture.h"

#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>

#include <unicode/ucol.h>

#include <algorithm>
#include <random>

using namespace korvid;
using namespace korvid::test;
using namespace sampleplayer;

namespace {

SampleTrack song(int32_t id, const QString& title, const QString& artist, const QString& album,
                 const QString& genre = {}, const QString& kind = {}) {
    SampleTrack t = track(id, title);
    t.objects += {{Artist, artist}, {Album, album}, {Genre, genre}, {FileType, kind}};
    return t;
}

struct CatalogueFixture : MusicFixture {
    CatalogueFixture() {
        MusicSample s;
        s.tracks = {
            song(1, QStringLiteral("Yesterday"), QStringLiteral("ABBA"), QStringLiteral("Gold"),
                 QStringLiteral("Pop"), QStringLiteral("MPEG audio file")),
            song(2, QString(), QStringLiteral("Abba"), QString(), QStringLiteral("pop")),
            song(3, QStringLiteral("Help"), QStringLiteral("The Beatles"), QStringLiteral("Help!"),
                 QStringLiteral("Rock"), QStringLiteral("AAC audio file")),
            song(4, QString(), QStringLiteral("Björk"), QStringLiteral("Post"), QString(),
                 QStringLiteral("aac audio file")),
            song(3, QStringLiteral("Help"), QStringLiteral("Beatles"), QStringLiteral("1"),
                 QStringLiteral("Rock")),
        };
        s.playlists = {{QStringLiteral("iPod"), {1, 2, 3, 4}, true},
                       {QStringLiteral("b"), {1}, false},
                       {QString(), {}, false},
                       {QStringLiteral("B"), {}, false},
                       {QString(), {}, false}};
        write(s);
        load();
    }
};

TEST(Catalogue, DistinctListsIgnoreCaseAndKeepTheFirstForm) {
    CatalogueFixture f;
    EXPECT_EQ(f.ipod.allartists(), (QStringList{QStringLiteral("ABBA"), QStringLiteral("Beatles"),
                                                QStringLiteral("Björk"), QStringLiteral("The Beatles")}));
    EXPECT_EQ(f.ipod.allalbums(), (QStringList{QStringLiteral("1"), QStringLiteral("Gold"),
                                               QStringLiteral("Help!"), QStringLiteral("Post")}));
    EXPECT_EQ(f.ipod.allgenres(), (QStringList{QStringLiteral("Pop"), QStringLiteral("Rock")}));
    // File types and titles keep one empty value; artists, albums and genres none.
    EXPECT_EQ(f.ipod.allfiletypes(),
              (QStringList{QString(), QStringLiteral("AAC audio file"), QStringLiteral("MPEG audio file")}));
    EXPECT_EQ(f.ipod.alltitles(),
              (QStringList{QString(), QStringLiteral("Help"), QStringLiteral("Yesterday")}));
    EXPECT_EQ(f.ipod.allplaylist(), (QStringList{QString(), QStringLiteral("b")}));
}

// The list as the collator's own sort keys give it: stable sort, first of each equal run.
QStringList collatorOrder(const QStringList& texts) {
    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList unique;
    for (const QString& t : texts)
        if (!unique.contains(t))
            unique << t;
    std::vector<QCollatorSortKey> keys;
    for (const QString& t : unique)
        keys.push_back(collator.sortKey(t.toCaseFolded()));
    std::vector<int> order(size_t(unique.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    QStringList out;
    for (size_t i = 0; i < order.size(); ++i)
        if (i == 0 || keys[size_t(order[i - 1])].compare(keys[size_t(order[i])]) != 0)
            out << unique[order[i]];
    return out;
}

// Keys that agree in their first eight bytes, texts that end inside them, a NUL (where the
// C locale's comparison stops), case and accent forms, surrogates: the list's order is the
// collator's whatever shortcut it takes. Run under the locale the tests run in, and over
// enough texts that the keys are made on several threads.
TEST(Catalogue, OrderIsTheCollatorsOrder) {
    QStringList texts = {QStringLiteral("abcdefgh"), QStringLiteral("ABCDEFGH"),  QStringLiteral("abcdefghi"),
                         QStringLiteral("abcdefg"),  QStringLiteral("abcdefgH1"), QStringLiteral("abcdefgh0"),
                         QStringLiteral("Été"),      QStringLiteral("été"),       QStringLiteral("ete"),
                         QStringLiteral("Straße"),   QStringLiteral("STRASSE"),   QStringLiteral("ﬁn"),
                         QStringLiteral("😀 b"),      QStringLiteral("\uFFFD"),    QStringLiteral(""),
                         QStringLiteral("坂本龍一"), QStringLiteral("Дельфин"),   QStringLiteral("дельфин")};
    texts << (QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
          << (QStringLiteral("a") + QChar(0) + QStringLiteral("c")) << QString(QChar(0xD83D))
          << (QString(QChar(0xDE00)) + QStringLiteral("x"));
    // Punctuation, digits, blanks and a leading article; keys that agree in their first 16 and
    // 24 bytes and part behind them, or end right there; case and accents deep inside a key.
    texts << QStringLiteral("The Beatles") << QStringLiteral("the beatles") << QStringLiteral("Beatles, The")
          << QStringLiteral(" Beatles") << QStringLiteral("  ") << QStringLiteral("\t") << QStringLiteral("-")
          << QStringLiteral("!Hey") << QStringLiteral("#1 Hits") << QStringLiteral("(Live)")
          << QStringLiteral("[Bonus]") << QStringLiteral("~end") << QStringLiteral("_x")
          << QStringLiteral("10") << QStringLiteral("9") << QStringLiteral("09") << QStringLiteral("1.5")
          << QStringLiteral("1,5") << QStringLiteral("a-b") << QStringLiteral("a b") << QStringLiteral("ab")
          << QStringLiteral("AB'") << QStringLiteral("Symphony No. 9 in D minor, Op. 125")
          << QStringLiteral("SYMPHONY NO. 9 IN D MINOR, OP. 125")
          << QStringLiteral("Symphony No. 9 in D minor, Op. 12")
          << QStringLiteral("Symphony No. 9 in D minor") << QStringLiteral("Symphony No. 9 in D minor!")
          << QStringLiteral("Symphony No. 9 in D minör")
          << QStringLiteral("Symphony No. 9 in D Minor, Op. 125 ") << QStringLiteral("Symphony No. 9 in D")
          << QStringLiteral("Symphony No. 9 in ") << QStringLiteral("Symphony No. 9 i")
          << QStringLiteral("Symphony No. 9") << QStringLiteral("Symphony No. 9 in D minor, Op. 125 – Straße")
          << QStringLiteral("Symphony No. 9 in D minor, Op. 125 – STRASSE")
          << (QStringLiteral("Symphony No. 9 in D mi") + QChar(0) + QStringLiteral("nor"));
    // The letters around A-Z in groups of four; a letter outside the Basic Multilingual Plane
    // in its capital and small forms.
    texts << QStringLiteral("@AZ[") << QStringLiteral("@az[") << QStringLiteral("`az{")
          << QStringLiteral("`AZ{x") << QStringLiteral("ZZZZ@@@@") << QStringLiteral("zzzz````")
          << QStringLiteral("ZZZZ````") << (QString::fromUcs4(U"\U00010400") + QStringLiteral("x"))
          << (QString::fromUcs4(U"\U00010428") + QStringLiteral("x"))
          << (QString::fromUcs4(U"\U00010428") + QStringLiteral("y"));
    // Forms a collation tells apart beyond case and accents only (a ligature, full-width and
    // circled letters, a superscript), and Swedish and Japanese letters.
    texts << QStringLiteral("fin") << QStringLiteral("ｆｕｌｌ") << QStringLiteral("full")
          << QStringLiteral("x²") << QStringLiteral("x2") << QStringLiteral("①") << QStringLiteral("1")
          << QStringLiteral("zebra") << QStringLiteral("äpple") << QStringLiteral("öl")
          << QStringLiteral("åsa") << QStringLiteral("かな") << QStringLiteral("カナ")
          << QStringLiteral("ｶﾅ");
    // Enough of them that under a locale's collation each thread goes over from ICU's keys to the
    // plain characters' ones within the list.
    for (int i = 0; i < 10000; ++i)
        texts << QStringLiteral("Title %1 %2")
                     .arg(i % 7 ? QStringLiteral("naïve") : QStringLiteral("NAÏVE"))
                     .arg(i % 1500);
    std::vector<const QString*> table;
    for (const QString& t : texts)
        table.push_back(&t);
    EXPECT_EQ(collatedDistinct(table), collatorOrder(texts));
}

// The keys the lists sort by are the collation's own, byte for byte, whichever way they are made:
// ICU's for the locale, set up as Qt sets up a case-blind comparison, of the case-folded text; or
// the case-folded UTF-8 under the C locale. Texts are drawn from letters that take part in
// contractions and prefix contexts of some locale, precomposed and combining accents, scripts
// whose primaries share lead bytes, ignorables, and runs of letters long enough that ICU counts
// their common secondaries in several bytes.
TEST(Catalogue, KeysAreTheCollationsKeys) {
    const QLocale locale = QLocale::system();
    UCollator* collator = nullptr;
    if (locale.language() != QLocale::C) {
        UErrorCode status = U_ZERO_ERROR;
        collator = ucol_open(
            locale.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1().constData(), &status);
        ASSERT_TRUE(U_SUCCESS(status)) << qPrintable(locale.name());
        ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
        ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
        ASSERT_TRUE(U_SUCCESS(status));
    }
    auto expected = [&](const QString& text) {
        const QString folded = text.toCaseFolded();
        if (!collator)
            return folded.toUtf8();
        QByteArray key(8 * folded.size() + 64, '\0');
        const int32_t size = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(folded.constData()),
                                             int32_t(folded.size()), reinterpret_cast<uint8_t*>(key.data()),
                                             int32_t(key.size()));
        key.truncate(size - 1); // without its ending zero
        return key;
    };
    const QStringList pieces = {QStringLiteral("a"),
                                QStringLiteral("Z"),
                                QStringLiteral("l"),
                                QStringLiteral("L"),
                                QStringLiteral("\u00B7"),
                                QStringLiteral("4"),
                                QStringLiteral("0"),
                                QStringLiteral(" "),
                                QStringLiteral("-"),
                                QStringLiteral("'"),
                                QStringLiteral("\u00E9"),
                                QStringLiteral("E\u0301"),
                                QStringLiteral("\u0301"),
                                QStringLiteral("\u00FC"),
                                QStringLiteral("\u00C4"),
                                QStringLiteral("\u00DF"),
                                QStringLiteral("\uFB01"),
                                QStringLiteral("\u01D8"),
                                QStringLiteral("\u00F8"),
                                QStringLiteral("\u00E5"),
                                QStringLiteral("AA"),
                                QStringLiteral("ch"),
                                QStringLiteral("cs"),
                                QStringLiteral("ll"),
                                QStringLiteral("v"),
                                QStringLiteral("w"),
                                QStringLiteral("y"),
                                QStringLiteral("\u0438"),
                                QStringLiteral("\u0306"),
                                QStringLiteral("\u0439"),
                                QStringLiteral("\u041B"),
                                QStringLiteral("\u0435"),
                                QStringLiteral("\u03A9"),
                                QStringLiteral("\u03C2"),
                                QStringLiteral("\u03C3"),
                                QStringLiteral("\u6771"),
                                QStringLiteral("\u4EAC"),
                                QStringLiteral("\u304B"),
                                QStringLiteral("\u30AB"),
                                QStringLiteral("\u30FC"),
                                QStringLiteral("\u309D"),
                                QStringLiteral("\uFF76"),
                                QStringLiteral("\uAC00"),
                                QStringLiteral("\u1100\u1161"),
                                QStringLiteral("\u0E40\u0E01"),
                                QStringLiteral("\u00AD"),
                                QStringLiteral("\u200B"),
                                QStringLiteral("\u0130"),
                                QStringLiteral("\u212A"),
                                QStringLiteral("\uFFFD"),
                                QString::fromUcs4(U"\U0001F600"),
                                QString::fromUcs4(U"\U00010400"),
                                QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
                                QStringLiteral("\u043B\u043B\u043B\u043B\u043B")};
    std::mt19937 random(18);
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        QString text;
        for (int n = int(random() % 10); n > 0; --n)
            text += pieces[int(random() % pieces.size())];
        ASSERT_EQ(collationKeyOf(text).toHex(' '), expected(text).toHex(' '))
            << qPrintable(locale.name()) << ": " << qPrintable(text);
        ++checked;
    }
    EXPECT_EQ(checked, 20000);
    if (collator)
        ucol_close(collator);
}

TEST(Catalogue, LookupsByIndexIdentifierAndTitle) {
    CatalogueFixture f;
    EXPECT_EQ(f.ipod.getSongCount(), 5);
    EXPECT_EQ(f.ipod.getPlaylistCount(), 5); // the master playlist counts
    EXPECT_EQ(f.ipod.getsong(2).artist, QStringLiteral("The Beatles"));
    EXPECT_EQ(f.ipod.allsongs(0).title, QStringLiteral("Yesterday"));
    EXPECT_EQ(f.ipod.getsong(5), TSong{});
    EXPECT_EQ(f.ipod.getsong(-1), TSong{});
    EXPECT_EQ(f.ipod.getplaylist(0).name, QStringLiteral("b"));
    EXPECT_EQ(f.ipod.allplaylists(9), Tplaylist{});

    EXPECT_EQ(f.ipod.getSongByID(3).artist, QStringLiteral("Beatles")); // the later of two
    EXPECT_EQ(f.ipod.getSongByID(99), TSong{});
    EXPECT_EQ(f.ipod.getSongByTitle(QStringLiteral("yesterday")).songid, 1);
    EXPECT_EQ(f.ipod.getSongByTitle(QStringLiteral("HELP")).artist, QStringLiteral("Beatles"));
    EXPECT_EQ(f.ipod.getSongByTitle(QStringLiteral("nothing")), TSong{});
}

TEST(Catalogue, CrossQuery) {
    CatalogueFixture f;
    const struct {
        const char *a, *b, *value;
        QStringList want;
    } cases[] = {
        {"album", "title", "Yesterday", {QStringLiteral("Gold")}},
        {"album", "title", "yesterday", {}}, // the value is compared exactly
        {"Album", "title", "Yesterday", {}}, // so are the field names
        {"album", "Title", "Yesterday", {}},
        {"title", "genre", "Pop", {QStringLiteral("Yesterday")}},
        {"title", "genre", "pop", {QString()}}, // empty values count, once
        // Both songs with identifier 3 lead to the later one's album.
        {"album", "artist", "The Beatles", {QStringLiteral("1")}},
        {"artist", "genre", "Rock", {QStringLiteral("Beatles")}},
        {"genre", "album", "Post", {QString()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.ipod.getAfromB(QString::fromLatin1(c.a), QString::fromLatin1(c.b),
                                   QString::fromLatin1(c.value)),
                  c.want)
            << c.a << " from " << c.b << "=" << c.value;
}

// The cross query as literally defined: one table scan per identifier found.
QStringList literalAfromB(const TiPod& ipod, QString TSong::*a, QString TSong::*b, const QString& value) {
    QVector<QString> values;
    for (const TSong& s : ipod.Songs) {
        if (s.*b != value)
            continue;
        TSong last;
        for (const TSong& t : ipod.Songs)
            if (t.songid == s.songid)
                last = t;
        values.append(last.*a);
    }
    TiPod scratch;
    for (const QString& v : values) {
        TSong t;
        t.artist = v;
        scratch.Songs.append(t);
    }
    QStringList all = scratch.allartists();
    if (values.contains(QString()))
        all.prepend(QString());
    return all;
}

TEST(Catalogue, CrossQueryAgreesWithTheLiteralScanOnALargerPlayer) {
    MusicFixture f;
    MusicSampleOptions o;
    o.songs = 400;
    MusicSample s = makeMusicSample(o);
    for (int i = 0; i < s.tracks.size(); i += 7)
        s.tracks[i].id = s.tracks[(i * 13) % s.tracks.size()].id; // shared identifiers
    f.write(s);
    f.load();
    for (const QString& artist : f.ipod.allartists())
        EXPECT_EQ(f.ipod.getAfromB(QStringLiteral("album"), QStringLiteral("artist"), artist),
                  literalAfromB(f.ipod, &TSong::album, &TSong::artist, artist))
            << artist.toStdString();
}

} // namespace
