// The copy report window on its own: its table, its place and its "Open Directory".

#include "MusicWindowFixture.h"

#include "ErrorLog.h"
#include "GemButtons.h"
#include "IniFile.h"

#include <QRegularExpression>

using namespace musictest;

namespace {

// Checks the copy report dialog on its own, over a main widget shown at a fixed place and size.
// SetUp shows that widget, and `showWith` loads one job's titles and result entries into the
// report and shows it; `row` reads both cells of one table row. The tests check the table, the
// column widths, the dialog's size, its centring, modality and mask, and what "Open Directory"
// hands to the recording opener. Each close is followed by a reshow, so rows from an earlier job
// must not remain.
class ReportWindow : public ::testing::Test {
protected:
    void SetUp() override {
        main.setGeometry(120, 90, 860, 580);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    }

    void showWith(const QStringList& names, const QStringList& paths) {
        report.SetFileNames(names);
        report.SetOutputPath(paths);
        report.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&report));
    }

    // Column 0 then column 1 of row r; row 0 is the header ("Title", "Copy path").
    QStringList row(int r) const { return {report.Reporter->Cells(0, r), report.Reporter->Cells(1, r)}; }

    QWidget main;
    RecordingOpener shell;
    // Declared after `main` and `shell`, so both exist when the report is built with them.
    music::TFormReport report{shell, &main};
};

} // namespace

TEST_F(ReportWindow, ListsTheJobCentredOverTheMainWindow) {
    const QString folder = korvid::test::freshDir(QStringLiteral("out"));
    showWith({"Yesterday", "Help!"},
             {folder + QStringLiteral("//Yesterday.mp3"), QStringLiteral("Copy Terminated.")});
    EXPECT_EQ(report.Reporter->RowCount(), 3);
    EXPECT_EQ(row(0), (QStringList{"Title", "Copy path"}));
    // The path given with "//" shows with a single slash, so the table holds a normalised path.
    EXPECT_EQ(row(1), (QStringList{"Yesterday", folder + QStringLiteral("/Yesterday.mp3")}));
    EXPECT_EQ(row(2), (QStringList{"Help!", "Copy Terminated."}));
    EXPECT_EQ(report.Reporter->ColWidths(0), 132);
    // The first column is fixed at 132, and the second fills the rest of the viewport, less 2.
    EXPECT_EQ(report.Reporter->ColWidths(0) + report.Reporter->ColWidths(1) + 2,
              report.Reporter->viewport()->width());
    EXPECT_EQ(report.size(), QSize(431, 296));
    EXPECT_EQ(report.geometry().center(), main.geometry().center());
    EXPECT_TRUE(report.isModal());
    EXPECT_FALSE(report.mask().contains(QPoint(0, 0)));
    // 431/2 and 296/2 give (215, 148), the centre; the corner (0, 0) lies outside the mask.
    EXPECT_TRUE(report.mask().contains(QPoint(215, 148)));

    QTest::mouseClick(report.OpenDir, Qt::LeftButton);
    // The first entry is a path, so its folder is passed on as a local-file URL.
    EXPECT_EQ(shell.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QTest::mouseClick(report.CloseButton, Qt::LeftButton);
    EXPECT_FALSE(report.isVisible());

    // Shown again for the next job, it holds only that job's rows.
    showWith({"Blue Night"}, {QStringLiteral("Lost iPod Connection.")});
    EXPECT_EQ(report.Reporter->RowCount(), 2);
    EXPECT_EQ(row(1), (QStringList{"Blue Night", "Lost iPod Connection."}));
    // The first entry is a result text, not a path: there is no folder to open.
    QTest::mouseClick(report.OpenDir, Qt::LeftButton);
    // Still the one URL from the first job.
    EXPECT_EQ(shell.opened.size(), 1);
    // This button also hides the dialog, as the close button does.
    QTest::mouseClick(report.GemButtonSmall2, Qt::LeftButton);
    EXPECT_FALSE(report.isVisible());
}

// With no entries only the header row is present, and Open Directory writes one error-log entry
// instead of opening anything.
TEST_F(ReportWindow, OpenDirectoryOfAnEmptyJobIsLogged) {
    showWith({}, {});
    EXPECT_EQ(report.Reporter->RowCount(), 1);
    QTest::mouseClick(report.OpenDir, Qt::LeftButton);
    EXPECT_TRUE(shell.opened.isEmpty());
    const korvid::IniFile log(music::TLogClass::logFile());
    QStringList lines;
    for (const QString& key : log.keys(QStringLiteral("Error Log")))
        lines << log.readString(QStringLiteral("Error Log"), key, {});
    // The pattern needs text after "Button2Click:"; on failure all logged lines are printed.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Button2Click:."))).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
}
