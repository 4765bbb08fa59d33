#include "FrmMain.h"

#include "Artwork.h"
#include "DizImage.h"
#include "DizMenus.h"
#include "DizPanel.h"
#include "FormSkin.h"
#include "GemButtons.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace launcher {

namespace {

constexpr int kTitleHeight = 40;
constexpr int kFootHeight = 54;
constexpr int kMargin = 16;
constexpr int kPanelTop = 118;
constexpr int kChoiceWidth = 225;
constexpr int kChoiceHeight = 200;

} // namespace

TFrmMain::TFrmMain(korvid::ShellOpener* shell, QWidget* parent)
    : MainFrame({.name = QStringLiteral("FrmMain"),
                 .title = LauncherController::kTitle,
                 .desktopName = QStringLiteral("org.korvid.drainhub"),
                 .size = {kWidth, kHeight},
                 .titleHeight = kTitleHeight,
                 .footHeight = kFootHeight},
                shell, parent) {
    controller_ = std::make_unique<LauncherController>(static_cast<LauncherView&>(*this), shellOpener());

    Label2 = addTitleLabel(QRect(kMargin + 34, 0, 300, kTitleHeight), 1.25);
    Label2->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto titleSlot = [](int slot) {
        return QRect(kWidth - kMargin - 28 - slot * 32, 10, 28, 20);
    };
    XP_ButtonSmall1 = addTitleButton(TitleButton::Minimize, titleSlot(1));
    XP_ButtonSmall3 = addTitleButton(TitleButton::Close, titleSlot(0));
    connect(XP_ButtonSmall3, &korvid::TXP_ButtonSmall::OnClick, this, [this] { close(); });

    Notifier = addNotifier(QRect(kMargin, kTitleHeight + 12, kWidth - 2 * kMargin, 30));
    Notifier->installEventFilter(this);

    PopupMenu = new korvid::TDizPopupMenu(this);
    PopupMenu->addAction(QStringLiteral("Transfer iPod Music/Video to Computer"), this,
                         [this] { controller_->StartMusic(); });
    PopupMenu->addAction(QStringLiteral("Transfer iPod Photo to Computer"), this,
                         [this] { controller_->StartPhoto(); });

    PanelSelect = addMenuCaption(QRect(kMargin, kTitleHeight + 50, 72, 24));

    Panel1 = new suite::CardPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(kMargin, kPanelTop, kWidth - 2 * kMargin, kHeight - kFootHeight - 12 - kPanelTop);
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(Panel1->mapToGlobal(at)); });
    Panel1->installEventFilter(this);

    const int gap = (Panel1->width() - 2 * kChoiceWidth) / 3;
    auto choice = [this](suite::Artwork art, const QString& name, int left) {
        auto* tile = new korvid::TDizImage(Panel1);
        tile->setObjectName(name);
        tile->setGeometry(left, 14, kChoiceWidth, kChoiceHeight);
        tile->SetPicture(suite::choicePicture(art, QSize(kChoiceWidth, kChoiceHeight)));
        tile->setCursor(Qt::PointingHandCursor);
        return tile;
    };
    DizImage11 = choice(suite::Artwork::Music, QStringLiteral("DizImage11"), gap);
    DizImage12 = choice(suite::Artwork::Photo, QStringLiteral("DizImage12"), 2 * gap + kChoiceWidth);
    Label4 = choiceLabel(QStringLiteral("Click to Start Transfer iPod Music/Video"),
                         DizImage11->geometry().center().x(), DizImage11->geometry().bottom() + 12);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label5 = choiceLabel(QStringLiteral("Click to Start Transfer iPod Photo"),
                         DizImage12->geometry().center().x(), DizImage12->geometry().bottom() + 12);
    Label5->setObjectName(QStringLiteral("Label5"));
    connect(DizImage11, &korvid::TDizImage::OnMouseUp, this, [this](QObject*, Qt::MouseButton b) {
        if (b == Qt::LeftButton)
            controller_->StartMusic();
    });
    connect(DizImage12, &korvid::TDizImage::OnMouseUp, this, [this](QObject*, Qt::MouseButton b) {
        if (b == Qt::LeftButton)
            controller_->StartPhoto();
    });

    Label3 = addLinkLabel(QRect(kMargin + 4, kHeight - kFootHeight + 17, 380, 20));

    XP_Button5 = new korvid::TGemButton(this);
    XP_Button5->setObjectName(QStringLiteral("XP_Button5"));
    XP_Button5->setGeometry(kWidth - kMargin - 148, kHeight - kFootHeight + 10, 148, 34);
    XP_Button5->SetCaption(QStringLiteral("WebSite"));
    connect(XP_Button5, &korvid::TGemButton::OnClick, this, [this] { controller_->Website(); });
    opensAddress(XP_Button5, suite::WebLink::Site);

    controller_->FormCreate();
}

TFrmMain::~TFrmMain() = default;

QLabel* TFrmMain::choiceLabel(const QString& text, int centreX, int top) {
    auto* label = new QLabel(text, Panel1);
    styleLink(label);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->adjustSize();
    label->move(centreX - label->width() / 2, top);
    label->installEventFilter(this);
    return label;
}

void TFrmMain::showNotifier(const QString& text) {
    Notifier->SetCaption(text);
}

void TFrmMain::setLinkLabel(const QString& text) {
    Label3->setText(text);
}

void TFrmMain::firstShown() {
    Label2->setText(LauncherController::kTitle);
    controller_->FormShow();
}

void TFrmMain::paintOverFace(QPainter& p) {
    const QRect badge(kMargin, 9, 24, 22);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(badge.adjusted(-1, -2, 1, 2), suite::programIcon(suite::Artwork::Launcher, 26));
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress)
        return QWidget::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return QWidget::eventFilter(watched, event);
    if (watched == PanelSelect) {
        PopupMenu->Popup(x() + PanelSelect->x(), y() + PanelSelect->y() + PanelSelect->height());
        return true;
    }
    if (watched == Label4) {
        controller_->StartMusic();
        return true;
    }
    if (watched == Label5) {
        controller_->StartPhoto();
        return true;
    }
    if (watched == Label3) {
        controller_->Website();
        return true;
    }
    if ((watched == Panel1 || watched == Notifier) && suite::startWindowMove(this))
        return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace launcher
