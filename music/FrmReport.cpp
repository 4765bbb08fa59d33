#include "FrmReport.h"

#include "CopyNaming.h"
#include "DizGrids.h"
#include "ErrorLog.h"
#include "GemButtons.h"
#include "ShellOpener.h"

#include <QRegularExpression>
#include <QStyle>

#include <stdexcept>

namespace music {

namespace {

constexpr int kFootHeight = 46;

// Every run of separators in a path shown as one.
QString singleSeparators(QString path) {
    static const QRegularExpression doubled(QStringLiteral("/{2,}"));
    return path.replace(doubled, QStringLiteral("/"));
}

} // namespace

TFormReport::TFormReport(korvid::ShellOpener& shell, QWidget* mainWindow)
    : ReportFrame(mainWindow, QSize(kWidth, kHeight), QStringLiteral("FormReport"),
                  QStringLiteral("Copy Report"), kFootHeight),
      shell_(shell) {
    Reporter = new korvid::TDizStringGrid(this);
    Reporter->setObjectName(QStringLiteral("Reporter"));
    Reporter->setGeometry(12, kTitleHeight + 12, kWidth - 24, kHeight - kTitleHeight - kFootHeight - 20);
    Reporter->SetColCount(2);
    Reporter->SetFixedCols(0);
    Reporter->SetFixedRows(1);
    Reporter->SetDefaultRowHeight(16);
    Reporter->SetColWidths(0, 132);
    Reporter->SetColWidths(1, 275);
    Reporter->SetGridOptions(korvid::TDizStringGrid::goFixedVertLine |
                             korvid::TDizStringGrid::goFixedHorzLine | korvid::TDizStringGrid::goVertLine |
                             korvid::TDizStringGrid::goColSizing);

    OpenDir = new korvid::TGemButton(this);
    OpenDir->setObjectName(QStringLiteral("OpenDir"));
    OpenDir->SetCaption(QStringLiteral("Open Directory"));
    OpenDir->setGeometry(kWidth - 12 - 120 - 8 - 90, kHeight - kFootHeight + 8, 120, 30);
    CloseButton = new korvid::TGemButton(this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->SetCaption(QStringLiteral("Close"));
    CloseButton->setGeometry(kWidth - 12 - 90, kHeight - kFootHeight + 8, 90, 30);
    CloseButton->SetDefault(true);

    connect(OpenDir, &korvid::TGemButton::OnClick, this, [this] { OpenDirClick(); });
    connect(CloseButton, &korvid::TGemButton::OnClick, this, &QDialog::close);
}

void TFormReport::FormShow() {
    Reporter->Clear();
    Reporter->SetRowCount(int(FileNames.size()) + 1);
    Reporter->SetCells(0, 0, QStringLiteral("Title"));
    Reporter->SetCells(1, 0, QStringLiteral("Copy path"));
    Reporter->SetRowHeights(0, 16);
    for (int i = 0; i < FileNames.size(); ++i) {
        Reporter->SetRowHeights(i + 1, 16);
        Reporter->SetCells(0, i + 1, FileNames[i]);
        Reporter->SetCells(1, i + 1, singleSeparators(OutPutPath.value(i)));
    }
    // The path column takes the rest of the table's inside, less the scroll bar the rows need.
    const int frame = Reporter->frameWidth();
    int rowsHeight = 0;
    for (int r = 0; r < Reporter->RowCount(); ++r)
        rowsHeight += Reporter->RowHeights(r) + 1;
    const bool bar = rowsHeight > Reporter->height() - 2 * frame;
    const int inside =
        Reporter->width() - 2 * frame - (bar ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
    Reporter->SetColWidths(1, inside - Reporter->ColWidths(0) - 2); // each column ends in a grid line
}

void TFormReport::OpenDirClick() {
    try {
        if (OutPutPath.isEmpty())
            throw std::runtime_error("List index out of bounds (0)");
        // Every file of a job goes to the one folder the user chose: the first entry stands for all.
        const QString folder = folderOf(OutPutPath.first());
        if (!folder.isEmpty())
            shell_.openFolder(folder);
    } catch (const std::exception& e) {
        TLogClass::CreateErrorLog(QStringLiteral("Button2Click:") + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace music
