#include "FrmReport.h"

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
    Label1->setGeometry(16, kTitleHeight + 16, kWidth - 32, kHeight - kTitleHeight - kFootHeight - 32);

    OpenDir = new korvid::TGemButton(this);
    OpenDir->setObjectName(QStringLiteral("OpenDir"));
    OpenDir->SetCaption(QStringLiteral("Open Directory"));
    OpenDir->setGeometry(kWidth - 16 - 90 - 10 - 120, kHeight - kFootHeight + 10, 120, 30);
    OpenDir->SetDefault(true);
    CloseButton = new korvid::TGemButton(this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->SetCaption(QStringLiteral("Close"));
    CloseButton->setGeometry(kWidth - 16 - 90, kHeight - kFootHeight + 10, 90, 30);
    connect(OpenDir, &korvid::TGemButton::OnClick, this, [this] {
        OpenDirClick();
        close();
    });
    connect(CloseButton, &korvid::TGemButton::OnClick, this, &QDialog::close);
}

void TFormReport::OpenDirClick() {
    if (folder_.isEmpty() || !shell_.openFolder(folder_))
        MainController::CreateAccessLog(QStringLiteral("OpenDirClick:cannot open ") + folder_);
}

} // namespace photo
