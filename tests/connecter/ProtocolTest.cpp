// The request and status texts, and the number and description helpers of the host.

#include "ConnecterHost.h"
#include "ConnecterProtocol.h"

#include <gtest/gtest.h>

using namespace korvid::connecter;

namespace {

// Bytes of the UTF-16 text, plus two bytes for the terminator that QString::utf16() keeps after
// the data: "/a" gives 6 bytes, or 4 unterminated.
QByteArray utf16(const QString& text, bool terminated = true) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + (terminated ? 1 : 0)) * 2);
}

TEST(ConnecterProtocol, StatusIsTheDigitPaddedWithZeros) {
    // The digit comes first, then zeros up to the requested total size.
    EXPECT_EQ(statusBytes('6', 4), QByteArray("6\0\0\0", 4));
    EXPECT_EQ(statusBytes('3', 2), QByteArray("3\0", 2));
}

TEST(ConnecterProtocol, RequestTextFitsTheAreaWithItsTerminatorOrIsRefused) {
    struct Case {
        const char* why;
        QByteArray payload;
        std::optional<QByteArray> text;
    };
    // U+00E9 takes two bytes in UTF-8: 499 copies are 998 bytes plus the terminator, which is 999
    // and fits; 500 copies make 1001 and are refused, like 1000 'x' plus its terminator.
    const QString e = QString(QChar(0xE9));
    const Case cases[] = {
        {"plain", utf16(QStringLiteral("/a|/b")), QByteArray("/a|/b")},
        {"stops at the terminator", utf16(QStringLiteral("/a")) + utf16(QStringLiteral("|/b")),
         QByteArray("/a")},
        {"999 bytes fit", utf16(QString(999, u'x')), QByteArray(999, 'x')},
        {"1000 bytes do not", utf16(QString(1000, u'x')), std::nullopt},
        {"1000 units without end", utf16(QString(1200, u'x')), std::nullopt},
        {"two bytes a character: 499 fit", utf16(e.repeated(499)), e.repeated(499).toUtf8()},
        {"two bytes a character: 500 do not", utf16(e.repeated(500)), std::nullopt},
        {"unpaired surrogate replaced", utf16(QStringLiteral("a") + QChar(0xD800)),
         QByteArray("a\xEF\xBF\xBD")},
        {"no terminator", utf16(QStringLiteral("/a|/b"), false), std::nullopt},
        {"odd length", utf16(QStringLiteral("/a|/b")).chopped(1), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    // std::optional compares equal only when both are empty or both hold equal text.
    for (const Case& c : cases)
        EXPECT_EQ(requestText(c.payload), c.text) << c.why;
}

TEST(ConnecterProtocol, SplitAtTheFirstSeparatorWithBothSidesPresent) {
    // Splitting happens at the first separator only, so the second '|' stays inside the local
    // part.
    const auto both = splitAt("/d/e.mp3|/home/u/a|b.mp3", "|");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->device, "/d/e.mp3");
    EXPECT_EQ(both->local, "/home/u/a|b.mp3");
    // An empty input, a missing separator, or an empty side on either end gives no result.
    for (const char* bad : {"", "|", "/d", "|/l", "/d|"})
        EXPECT_FALSE(splitAt(bad, "|")) << bad;
}

TEST(ConnecterHost, StrtointSumsDigitsIn32Bits) {
    EXPECT_EQ(ConnecterHost::strtoint("0123"), 123);
    EXPECT_EQ(ConnecterHost::strtoint(""), 0);
    EXPECT_EQ(ConnecterHost::strtoint("2147483647"), 2147483647);
    // 4294967296 is 2^32, which wraps to 0 in 32 bits; "0123" shows a leading zero adds nothing.
    EXPECT_EQ(ConnecterHost::strtoint("4294967296"), 0); // wraps, as 32-bit arithmetic does
}

} // namespace
