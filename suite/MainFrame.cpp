#include "MainFrame.h"

#include "DesktopShellOpener.h"
#include "DizPanel.h"
#include "FormSkin.h"
#include "GemButtons.h"
#include "SkinPictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace suite {

MainFrame::MainFrame(const Face& face, korvid::ShellOpener* shell, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), shell_(shell), titleHeight_(face.titleHeight),
      footHeight_(face.footHeight) {
    if (!shell_) {
        ownShell_ = std::make_unique<korvid::DesktopShellOpener>();
        shell_ = ownShell_.get();
    }
    setObjectName(face.name);
    setWindowTitle(face.title);
    // The program is named after its main window: the title stands alone in the task bar (Qt adds
    // the display name to a title that does not end in it), and the window finds its desktop entry
    // (its icon and name in the dock; the application id under Wayland).
    QGuiApplication::setApplicationDisplayName(face.title);
    if (!face.desktopName.isEmpty())
        QGuiApplication::setDesktopFileName(face.desktopName);
    setFixedSize(face.size);
    setMask(roundedRegion(size()));
}

MainFrame::~MainFrame() = default;

korvid::TXP_ButtonSmall* MainFrame::addTitleButton(TitleButton which, const QRect& geometry) {
    auto* b = new korvid::TXP_ButtonSmall(this);
    switch (which) {
    case TitleButton::Minimize:
        b->SetCaption(QStringLiteral("_"));
        b->setToolTip(QStringLiteral("Minimize"));
        connect(b, &korvid::TXP_ButtonSmall::OnClick, this, [this] { showMinimized(); });
        break;
    case TitleButton::Help:
        b->SetCaption(QStringLiteral("?"));
        b->setToolTip(QStringLiteral("Help"));
        opensAddress(b, WebLink::Site); // the site's support page
        break;
    case TitleButton::Close:
        b->SetCaption(QString(QChar(0x00D7)));
        b->setToolTip(QStringLiteral("Close"));
        break;
    }
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(geometry);
    return b;
}

QLabel* MainFrame::addTitleLabel(const QRect& geometry, qreal fontScale) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("Label2"));
    label->setGeometry(geometry);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * fontScale);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, skin::kTitleText);
    label->setPalette(pal);
    return label;
}

korvid::TDizPanel* MainFrame::addNotifier(const QRect& geometry) {
    auto* notifier = new korvid::TDizPanel(this);
    notifier->setObjectName(QStringLiteral("Notifier"));
    notifier->setGeometry(geometry);
    notifier->SetGlyph(korvid::SkinPicture(QStringLiteral("DIZPANEL")));
    return notifier;
}

korvid::TDizPanel* MainFrame::addMenuCaption(const QRect& geometry) {
    auto* caption = new korvid::TDizPanel(this);
    caption->setObjectName(QStringLiteral("PanelSelect"));
    caption->setGeometry(geometry);
    caption->SetGlyph(korvid::SkinPicture(QStringLiteral("DIZPANEL")));
    caption->SetCaption(QStringLiteral("File ") + QChar(0x25BE));
    caption->setCursor(Qt::PointingHandCursor);
    caption->installEventFilter(this);
    return caption;
}

QLabel* MainFrame::addLinkLabel(const QRect& geometry) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("Label3"));
    label->setGeometry(geometry);
    styleLink(label);
    label->installEventFilter(this);
    return label;
}

void MainFrame::styleLink(QLabel* label) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, skin::kLink);
    label->setPalette(pal);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
}

void MainFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintWindowFace(p, size(), titleHeight_, footHeight_);
    paintOverFace(p);
}

void MainFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    webControls_.update();
    if (shown_)
        return;
    shown_ = true;
    // Centred on the screen the window opens on.
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    firstShown();
}

void MainFrame::mousePressEvent(QMouseEvent* event) {
    // Presses that no control took land on the skin: they drag the window.
    if (event->button() == Qt::LeftButton && startWindowMove(this)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace suite
