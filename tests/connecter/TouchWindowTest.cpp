// The music window (offscreen) with the real tunebridge on both device backends: an iPod
// touch's songs shown, a copy through the window, and its report.

#include "DockFixture.h"
#include "MusicWindowFixture.h"

#include <QFile>

namespace {

using musictest::screenshot;
using musictest::whenShown;

using korvid::test::Backend;

class TouchWindow : public musictest::MusicWindow, public testing::WithParamInterface<Backend> {};

TEST_P(TouchWindow, ShowsTheTouchSongsAndCopiesThemThroughTheWindow) {
    korvid::test::Dock dock(korvid::test::Dock::small(), {}, GetParam());
    dock.seal();
    open(korvid::test::freshDir(QStringLiteral("nodrive")));
    dock.plug(sampleplayer::kDockTouch);
    QTRY_COMPARE_WITH_TIMEOUT(form->controller().iPodType, music::itiPodTouch, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(titles().size(), dock.sample.tracks.size(), 10000);
    screenshot(form.get(), QStringLiteral("music-touch-songs"));

    const QString target = korvid::test::freshDir(QStringLiteral("target"));
    prompter.answerSave(target + QStringLiteral("/x.mp3"));
    clickRow(songs(), 1);
    clickRow(songs(), 3, Qt::ControlModifier);
    clickRow(songs(), 4, Qt::ControlModifier);
    QList<QPair<QString, QString>> reportRows;
    whenShown(form->formReport(), [&] {
        korvid::TDizStringGrid* grid = form->formReport()->Reporter;
        for (int r = 1; r < grid->RowCount(); ++r)
            reportRows.append({grid->Cells(0, r), grid->Cells(1, r)});
        screenshot(form->formReport(), QStringLiteral("music-touch-report"));
        QTest::mouseClick(form->formReport()->CloseButton, Qt::LeftButton);
    });
    QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!reportRows.isEmpty() && !form->controller().Copying(), 30000);

    ASSERT_EQ(reportRows.size(), 3);
    for (const auto& [title, path] : reportRows) {
        const sampleplayer::SampleTrack* track = nullptr;
        for (const auto& t : dock.sample.tracks)
            if (t.text(sampleplayer::Title) == title)
                track = &t;
        ASSERT_TRUE(track) << title.toStdString();
        EXPECT_TRUE(path.startsWith(target + QLatin1Char('/'))) << path.toStdString();
        QFile copy(path);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(copy.readAll(), dock.touchBytes(track->diskPath)) << path.toStdString();
    }
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 3);
}

// A touch of iOS 5 or later with only its own library: the window shows every song it lists,
// those it does not hold (streamed, in the cloud) among them.
TEST_P(TouchWindow, ShowsTheSongsOfATouchThatKeepsItsOwnLibrary) {
    using sampleplayer::MediaLayout;
    const sampleplayer::TouchDockOptions options = korvid::test::modernDock();
    korvid::test::Dock dock(korvid::test::Dock::small(), options, GetParam());
    dock.seal();
    QStringList expected;
    for (const auto& song :
         korvid::test::modernSongs(sampleplayer::modernTouchSample(options, MediaLayout::Ios15)))
        expected << song.title;
    open(korvid::test::freshDir(QStringLiteral("nodrive")));
    dock.plug(sampleplayer::modernTouchName(MediaLayout::Ios15));
    QTRY_COMPARE_WITH_TIMEOUT(form->controller().iPodType, music::itiPodTouch, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(titles().size(), expected.size(), 10000);
    QStringList shown = titles();
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);
    screenshot(form.get(), QStringLiteral("music-touch-library"));
}

INSTANTIATE_TEST_SUITE_P(Backends, TouchWindow, testing::Values(Backend::Simulated, Backend::Usbmux),
                         korvid::test::backendName);

} // namespace
