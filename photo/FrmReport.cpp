/*
 * Builds the dialog shown after an export: a headline, an optional list of lines, and Open
 * Directory and Close buttons in a foot strip. place sizes everything for one of two heights, and
 * SetReport chooses the taller one only when the report has item lines. Open Directory opens the
 * folder given earlier through SetFolder and then closes the dialog.
 */
#include "FrmReport.h"

#include "DizListBox.h"
#include "GemButtons.h"
#include "MainController.h"
#include "ShellOpener.h"

#include <QLabel>

namespace photo {

namespace {
constexpr int kFootHeight = 50;
}

TFormReport::TFormReport(korvid::ShellOpener& shell, QWidget* mainWindow)
    : ReportFrame(mainWindow, QSize(kWidth, kHeight), QStringLiteral("FormReport"),
                  QStringLiteral("Korvid iPod Copy"), kFootHeight),
      shell_(shell) {
    Label1 = new QLabel(QStringLiteral("Copy finished, open directory?"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    QFont f = Label1->font();
    f.setPointSizeF(f.pointSizeF() * 1.15);
    Label1->setFont(f);
    Items = new korvid::TDizListBox(this);
    Items->setObjectName(QStringLiteral("Items"));
    Items->setTextElideMode(Qt::ElideMiddle);

    OpenDir = new korvid::TGemButton(this);
    OpenDir->setObjectName(QStringLiteral("OpenDir"));
    OpenDir->SetCaption(QStringLiteral("Open Directory"));
    OpenDir->SetDefault(true);
    CloseButton = new korvid::TGemButton(this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->SetCaption(QStringLiteral("Close"));
    place(false);
    connect(OpenDir, &korvid::TGemButton::OnClick, this, [this] {
        OpenDirClick();
        close();
    });
    connect(CloseButton, &korvid::TGemButton::OnClick, this, &QDialog::close);
}

void TFormReport::place(bool withList) {
    const int height = kHeight + (withList ? kListHeight : 0);
    setFixedSize(kWidth, height);
    const int text = kHeight - kTitleHeight - kFootHeight - 32;
    // The label loses 16 pixels when the list shows, so it ends at kTitleHeight + text, exactly
    // where the list begins.
    Label1->setGeometry(16, kTitleHeight + 16, kWidth - 32, withList ? text - 16 : text);
    Items->setGeometry(16, kTitleHeight + text, kWidth - 32, kListHeight);
    Items->setVisible(withList);
    // Buttons are right-aligned: OpenDir spans x 99 to 219, then a 10 pixel gap, then Close from
    // 229 to 319, leaving 16 pixels on the right of the 335 wide dialog.
    OpenDir->setGeometry(kWidth - 16 - 90 - 10 - 120, height - kFootHeight + 10, 120, 30);
    CloseButton->setGeometry(kWidth - 16 - 90, height - kFootHeight + 10, 90, 30);
}

void TFormReport::SetReport(const ExportReport& report) {
    Label1->setText(report.headline());
    Items->clear();
    const QStringList lines = report.itemLines();
    Items->addItems(lines);
    for (int i = 0; i < Items->count(); ++i)
        Items->item(i)->setToolTip(lines[i]); // the whole reason where the line is cut
    // An empty report hides the list and returns the dialog to 335 by 223; any line makes it 353
    // tall.
    place(!lines.isEmpty());
}

void TFormReport::OpenDirClick() {
    // An empty folder is logged without asking the shell to open anything.
    if (folder_.isEmpty() || !shell_.openFolder(folder_))
        MainController::CreateAccessLog(QStringLiteral("OpenDirClick:cannot open ") + folder_);
}

} // namespace photo
