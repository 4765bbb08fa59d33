#include "FrmReport.h"

#include "CopyNaming.h"
#include "DizGrids.h"
#include "ErrorLog.h"
#include "FormSkin.h"
#include "GemButtons.h"
#include "Settings.h"
#include "ShellOpener.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

#include <stdexcept>

namespace music {

namespace {

constexpr int kTitleHeight = 30;
constexpr int kFootHeight = 46;

// Every run of separators in a path shown as one.
QString singleSeparators(QString path) {
    static const QRegularExpression doubled(QStringLiteral("/{2,}"));
    return path.replace(doubled, QStringLiteral("/"));
}

korvid::TGemButtonSmall* titleButton(QWidget* parent, const QString& caption, const QString& hint, int x) {
    auto* b = new korvid::TGemButtonSmall(parent);
    b->SetCaption(caption);
    b->setToolTip(hint);
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(x, 6, 24, 19);
    return b;
}

} // namespace

TFormReport::TFormReport(korvid::ShellOpener& shell, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint), shell_(shell), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("FormReport"));
    setWindowTitle(QStringLiteral("FormReport"));
    setFixedSize(kWidth, kHeight);
    setModal(true);

    TitleLabel = new QLabel(QStringLiteral("Copy Report"), this);
    TitleLabel->setGeometry(16, 0, 240, kTitleHeight);
    QFont bold = TitleLabel->font();
    bold.setBold(true);
    TitleLabel->setFont(bold);
    QPalette titlePal = TitleLabel->palette();
    titlePal.setColor(QPalette::WindowText, skin::kTitleText);
    TitleLabel->setPalette(titlePal);
    TitleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    const QString website = korvid::Settings().readString(QStringLiteral("Website"));
    GemButtonSmall1 = titleButton(this, QStringLiteral("_"), QStringLiteral("Minimize"), kWidth - 92);
    GemButtonSmall3 = titleButton(this, QStringLiteral("?"), website, kWidth - 66);
    GemButtonSmall2 = titleButton(this, QString(QChar(0x00D7)), QStringLiteral("Close"), kWidth - 40);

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
    connect(GemButtonSmall2, &korvid::TGemButtonSmall::OnClick, this, &QDialog::close);
    connect(GemButtonSmall3, &korvid::TGemButtonSmall::OnClick, this, &TFormReport::WebsiteRequested);
    connect(GemButtonSmall1, &korvid::TGemButtonSmall::OnClick, this, [this] {
        // Minimising the program: the report and the window it belongs to go down together.
        if (mainWindow_)
            mainWindow_->window()->showMinimized();
        showMinimized();
    });
}

void TFormReport::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFormReport::FormShow() {
    Reporter->Clear();
    Reporter->SetRowCount(int(FileNames.size()) + 1);
    if (mainWindow_) {
        const QRect main = mainWindow_->window()->geometry();
        move(main.left() + (main.width() - width()) / 2, main.top() + (main.height() - height()) / 2);
    }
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
    setMask(roundedRegion(size()));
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

void TFormReport::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintWindowFace(p, size(), kTitleHeight, kFootHeight);
}

void TFormReport::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && startWindowMove(this)) {
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

} // namespace music
