// The music window's face: where its controls stand, and the mark it paints.

#include "FrmMain.h"

#include "Button2.h"
#include "DizEdit.h"
#include "DizGrids.h"
#include "DizPanel.h"
#include "FormSkin.h"
#include "FrmMainLayout.h"
#include "GemButtons.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace music {

namespace {

using namespace layout;

constexpr int kMargin = 16;
constexpr int kToolbarTop = 92;
constexpr int kContentTop = 128;

// The new-version notice: a card over the middle of the window with the notice's text above a
// strip holding its buttons. It can be dragged about the window with the left button.
class TNoticePanel : public QWidget {
public:
    static constexpr int kStripHeight = 36;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(75, 149, 229), 1));
        p.setBrush(suite::skin::kCard);
        p.drawRoundedRect(r, 8, 8);
        p.setRenderHint(QPainter::Antialiasing, false);
        const QRect strip(1, height() - kStripHeight, width() - 2, kStripHeight - 8);
        p.fillRect(strip, QColor(240, 244, 249));
        p.fillRect(QRect(1, strip.top(), width() - 2, 1), QColor(214, 222, 232));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            grab_ = e->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) || !parentWidget())
            return;
        const QPoint to = mapToParent(e->position().toPoint()) - grab_;
        const QRect room = parentWidget()->rect();
        move(std::clamp(to.x(), 0, room.width() - width()), std::clamp(to.y(), 0, room.height() - height()));
    }

private:
    QPoint grab_;
};

} // namespace

void TFormMain::buildTitleBar() {
    Label2 = addTitleLabel(QRect(kMargin + 34, 0, 400, kTitleHeight), 1.25);
    Label2->setText(QStringLiteral("Korvid iPod Copy"));

    auto titleSlot = [](int slot) {
        return QRect(kWidth - kMargin - 28 - slot * 32, 10, 28, 20);
    };
    XP_ButtonSmall1 = addTitleButton(TitleButton::Minimize, titleSlot(2));
    XP_ButtonSmall2 = addTitleButton(TitleButton::Help, titleSlot(1));
    XP_ButtonSmall3 = addTitleButton(TitleButton::Close, titleSlot(0));
    connect(XP_ButtonSmall2, &korvid::TXP_ButtonSmall::OnClick, this, [this] { controller_->Website(); });
    connect(XP_ButtonSmall3, &korvid::TXP_ButtonSmall::OnClick, this, [this] {
        if (!controller_->XP_ButtonSmall3Click())
            return;
        closeConfirmed_ = true;
        close();
    });

    Notifier = addNotifier(QRect(kMargin, kTitleHeight + 12, kWidth - 2 * kMargin, 30));
    QFont notifierFont = Notifier->font();
    notifierFont.setPointSizeF(notifierFont.pointSizeF() * 1.1);
    Notifier->setFont(notifierFont);
    Notifier->SetCaption(QStringLiteral("Waiting for iPhone"));
}

void TFormMain::buildBrowser() {
    PanelSelect = addMenuCaption(QRect(kMargin, kToolbarTop, 72, 26));

    Edit1 = new korvid::TDizCustomEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(kWidth - kMargin - 280, kToolbarTop, 280, 26);
    Edit1->SetBorderColor(QColor(160, 170, 184));
    Edit1->setPlaceholderText(QStringLiteral("Search songs, then press Enter"));
    Edit1->setClearButtonEnabled(true);
    Edit1->installEventFilter(this);

    buildCategoryPanel();

    const int contentHeight = kHeight - kFootHeight - 10 - kContentTop;
    SongsGrid = new korvid::TDizStringGrid(this);
    SongsGrid->setObjectName(QStringLiteral("SongsGrid"));
    const int gridLeft = CategoryPanel->geometry().right() + 11;
    SongsGrid->setGeometry(gridLeft, kContentTop, kWidth - kMargin - gridLeft, contentHeight);
    SongsGrid->SetColCount(12);
    SongsGrid->SetFixedCols(1);
    SongsGrid->SetFixedRows(1);
    SongsGrid->SetDefaultColWidth(120);
    SongsGrid->SetDefaultRowHeight(kRowHeight);
    SongsGrid->SetGridOptions(korvid::TDizStringGrid::goFixedVertLine |
                              korvid::TDizStringGrid::goFixedHorzLine | korvid::TDizStringGrid::goVertLine |
                              korvid::TDizStringGrid::goColSizing);
    connect(SongsGrid, &korvid::TDizStringGrid::OnAllSelect, this, [this] { ShowSelectedCount(); });
    connect(SongsGrid, &korvid::TDizStringGrid::OnKeyDown, this,
            [this](QObject*, int key, Qt::KeyboardModifiers mods) { gridKeyDown(SongsGrid, key, mods); });
    connect(SongsGrid, &korvid::TDizStringGrid::OnKeyUp, this, [this] { ShowSelectedCount(); });
    connect(SongsGrid, &korvid::TDizStringGrid::OnMouseUp, this, [this] {
        if (playerLoaded() && !controller_->Copying())
            ShowSelectedCount();
    });

    Label3 = addLinkLabel(QRect(kMargin + 4, kHeight - kFootHeight + 17, 420, 20));

    ButtonCopy = new korvid::TGemButton(this);
    ButtonCopy->setObjectName(QStringLiteral("ButtonCopy"));
    ButtonCopy->setGeometry(kWidth - kMargin - 128, kHeight - kFootHeight + 10, 128, 34);
    QFont copyFont = ButtonCopy->font();
    copyFont.setBold(true);
    ButtonCopy->setFont(copyFont);
    ButtonCopy->SetCaption(QStringLiteral("Copy"));
    connect(ButtonCopy, &korvid::TGemButton::OnClick, this, [this] { ButtonCopyClick(); });
}

void TFormMain::buildCategoryPanel() {
    const int contentHeight = kHeight - kFootHeight - 10 - kContentTop;
    // The lists are exactly as wide as their one column, their frame and their scroll bar.
    const int listWidth = kListColumnWidth + 2 + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    CategoryPanel = new suite::CardPanel(this);
    CategoryPanel->setObjectName(QStringLiteral("CategoryPanel"));
    CategoryPanel->setGeometry(kMargin, kContentTop, listWidth + 2 * kTabsLeft, contentHeight);
    // The tab captions fit the tabs' fixed widths in a small, narrow face.
    QFont tabFont = font();
    tabFont.setPixelSize(11);
    tabFont.setStretch(QFont::SemiCondensed);

    const QString captions[4] = {QStringLiteral("Artist"), QStringLiteral("Album"),
                                 QStringLiteral("PlayList"), QStringLiteral("FileType")};
    const QString names[4] = {QStringLiteral("ArtistList"), QStringLiteral("AlbumList"),
                              QStringLiteral("PlaylistList"), QStringLiteral("FileTypeList")};
    const int listTop = 26;
    for (int i = 0; i < 4; ++i) {
        auto* tab = new korvid::TGemButtonSmall(CategoryPanel);
        tab->setFont(tabFont);
        tab->SetCaption(captions[i]);
        tabs_[i] = tab;
        connect(tab, &korvid::TGemButtonSmall::OnClick, this, [this, i] { CategoryTabClick(i); });

        auto* list = new korvid::TDizStringGrid(CategoryPanel);
        list->setObjectName(names[i]);
        list->SetColCount(2);
        list->SetFixedCols(0);
        list->SetFixedRows(0);
        list->SetDefaultRowHeight(kRowHeight);
        list->SetColWidths(0, 0);
        list->SetColWidths(1, kListColumnWidth);
        list->SetGridOptions({});
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list->setGeometry(kTabsLeft, listTop, listWidth, contentHeight - listTop - kTabsLeft);
        list->setVisible(i == kArtists);
        lists_[i] = list;
        connect(
            list, &korvid::TDizStringGrid::OnKeyDown, this,
            [this, list](QObject*, int key, Qt::KeyboardModifiers mods) { gridKeyDown(list, key, mods); });
        connect(list, &korvid::TDizStringGrid::OnMouseUp, this, [this, i](QObject*, Qt::MouseButton button) {
            if (button == Qt::LeftButton)
                filterCategory(i);
        });
    }
    GemButtonSmall1 = tabs_[kArtists];
    GemButtonSmall2 = tabs_[kAlbums];
    GemButtonSmall4 = tabs_[kPlaylists];
    GemButtonSmall3 = tabs_[kFileTypes];
    ArtistList = lists_[kArtists];
    AlbumList = lists_[kAlbums];
    PlaylistList = lists_[kPlaylists];
    FileTypeList = lists_[kFileTypes];
    styleTabs(kArtists);
}

void TFormMain::buildNotice() {
    constexpr int w = 406, h = 150;
    PanelInfo = new TNoticePanel(this);
    PanelInfo->setObjectName(QStringLiteral("PanelInfo"));
    PanelInfo->setGeometry((kWidth - w) / 2, (kHeight - h) / 2, w, h);
    PanelInfo->hide();

    const int stripTop = h - TNoticePanel::kStripHeight;
    PanelInfoTitle = new QLabel(PanelInfo);
    PanelInfoTitle->setObjectName(QStringLiteral("PanelInfoTitle"));
    PanelInfoTitle->setGeometry(18, 14, w - 36, stripTop - 22);
    PanelInfoTitle->setWordWrap(true);
    PanelInfoTitle->setAlignment(Qt::AlignCenter);
    PanelInfoTitle->setCursor(Qt::PointingHandCursor);
    PanelInfoTitle->installEventFilter(this);

    ButtonInfoOK = new korvid::TButton2(PanelInfo);
    ButtonInfoOK->SetCaption(QStringLiteral("Ok"));
    ButtonInfoOK->setGeometry(98, stripTop + 6, 75, 24);
    ButtonInfoCancel = new korvid::TButton2(PanelInfo);
    ButtonInfoCancel->SetCaption(QStringLiteral("Remind Me Later"));
    ButtonInfoCancel->setGeometry(190, stripTop + 6, 118, 24);
}

void TFormMain::paintOverFace(QPainter& p) {
    // The program's mark before the title: a note on a rounded badge.
    suite::paintBadge(p, QRect(kMargin, 9, 24, 22), QString(QChar(0x266B)), font().pointSizeF() * 1.2);
}

} // namespace music
