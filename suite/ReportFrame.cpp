#include "ReportFrame.h"

#include "FormSkin.h"
#include "GemButtons.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace suite {

namespace {

korvid::TGemButtonSmall* titleButton(QWidget* parent, const QString& caption, const QString& hint, int x) {
    auto* b = new korvid::TGemButtonSmall(parent);
    b->SetCaption(caption);
    b->setToolTip(hint);
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(x, 6, 24, 19);
    return b;
}

} // namespace

ReportFrame::ReportFrame(QWidget* mainWindow, const QSize& size, const QString& name, const QString& title,
                         int footHeight)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint), mainWindow_(mainWindow),
      footHeight_(footHeight) {
    setObjectName(name);
    setWindowTitle(title); // the window list shows it, followed by the program's title
    setFixedSize(size);
    setModal(true);

    TitleLabel = new QLabel(title, this);
    TitleLabel->setGeometry(16, 0, 240, kTitleHeight);
    QFont bold = TitleLabel->font();
    bold.setBold(true);
    TitleLabel->setFont(bold);
    QPalette titlePal = TitleLabel->palette();
    titlePal.setColor(QPalette::WindowText, skin::kTitleText);
    TitleLabel->setPalette(titlePal);
    TitleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    const int w = size.width();
    GemButtonSmall1 = titleButton(this, QStringLiteral("_"), QStringLiteral("Minimize"), w - 92);
    GemButtonSmall3 = titleButton(this, QStringLiteral("?"), QStringLiteral("Help"), w - 66);
    webControls_.add(GemButtonSmall3, WebLink::Site); // the site's support page
    GemButtonSmall2 = titleButton(this, QString(QChar(0x00D7)), QStringLiteral("Close"), w - 40);

    connect(GemButtonSmall2, &korvid::TGemButtonSmall::OnClick, this, &QDialog::close);
    connect(GemButtonSmall3, &korvid::TGemButtonSmall::OnClick, this, &ReportFrame::WebsiteRequested);
    connect(GemButtonSmall1, &korvid::TGemButtonSmall::OnClick, this, [this] {
        // Minimising the program: the report and the window it belongs to go down together.
        if (mainWindow_)
            mainWindow_->window()->showMinimized();
        showMinimized();
    });
}

void ReportFrame::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    webControls_.update();
    if (mainWindow_) {
        const QRect main = mainWindow_->window()->geometry();
        move(main.left() + (main.width() - width()) / 2, main.top() + (main.height() - height()) / 2);
    }
    FormShow();
    setMask(roundedRegion(size()));
}

void ReportFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintWindowFace(p, size(), kTitleHeight, footHeight_);
}

void ReportFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && startWindowMove(this)) {
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

} // namespace suite
