#include "ControlsFixture.h"

#include <QDir>
#include <QImage>

using namespace korvid::test;

namespace {

TEST(ControlGallery, WritesOnePictureForEveryControlState) {
    const QString out = freshDir(QStringLiteral("gallery")) + QStringLiteral("/pictures");
    QByteArray stdoutText, stderrText;
    ASSERT_EQ(
        runTool(QStringLiteral("control-gallery"), {QStringLiteral("--out"), out}, &stdoutText, &stderrText),
        0)
        << stderrText.constData();
    const QStringList listed = QString::fromUtf8(stdoutText).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList files = QDir(out).entryList({QStringLiteral("*.png")}, QDir::Files);
    EXPECT_EQ(listed.size(), files.size());
    const struct {
        const char* file;
        QSize size;
    } expected[] = {{"GemButtonSmall_hot_focused.png", {75, 24}},
                    {"GemButtonSmall_disabled.png", {75, 24}},
                    {"Button2_pressed.png", {0, 24}},
                    {"XP_RadioBox_disabled_checked.png", {121, 17}},
                    {"DizStringGrid_selected.png", {560, 300}},
                    {"DizPanel_progress.png", {420, 24}}};
    for (const auto& e : expected) {
        const QImage image(QDir(out).filePath(QString::fromLatin1(e.file)));
        ASSERT_FALSE(image.isNull()) << e.file;
        EXPECT_EQ(image.height(), e.size.height()) << e.file;
        if (e.size.width() > 0) {
            EXPECT_EQ(image.width(), e.size.width()) << e.file;
        }
    }
}

TEST(ControlGallery, AnswersHelpAndRefusesBadUsage) {
    QByteArray text;
    EXPECT_EQ(runTool(QStringLiteral("control-gallery"), {QStringLiteral("--help")}, &text), 0);
    EXPECT_TRUE(text.contains("--out"));
    QByteArray err;
    EXPECT_EQ(runTool(QStringLiteral("control-gallery"), {}, nullptr, &err), 2);
    EXPECT_TRUE(err.startsWith("ERROR: "));
    EXPECT_EQ(runTool(QStringLiteral("control-gallery"), {QStringLiteral("--bogus")}, nullptr, &err), 2);
    EXPECT_EQ(runTool(QStringLiteral("control-gallery"),
                      {QStringLiteral("--out"), QStringLiteral("/proc/nope")}, nullptr, &err),
              1);
}

} // namespace
