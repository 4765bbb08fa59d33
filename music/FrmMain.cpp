// The music program's main window: its making, its life and what the controller asks of it.

#include "FrmMain.h"

#include "Button2.h"
#include "DizEdit.h"
#include "DizGrids.h"
#include "DizPanel.h"
#include "ExportLibraryUi.h"
#include "FrmMainLayout.h"
#include "FrmReport.h"
#include "GemButtons.h"
#include "MusicProtocol.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace music {

using namespace layout;

TFormMain::TFormMain(korvid::Prompter* prompter, korvid::ShellOpener* shell, QWidget* parent)
    : ControllerFrame({.name = QStringLiteral("FormMain"),
                       .title = QStringLiteral("Korvid iPod Copy \u2014 Music"),
                       .desktopName = QStringLiteral("org.korvid.tunedrain"),
                       .busTitle = kMainWindowTitle,
                       .size = {kWidth, kHeight},
                       .titleHeight = kTitleHeight,
                       .footHeight = kFootHeight},
                      prompter, shell, parent) {
    buildTitleBar();
    buildBrowser();
    buildMenus();
    buildNotice();

    controller_ = std::make_unique<MainController>(*this, this->prompter(), shellOpener());
    const QString busError = attachController(controller_, kMainWindowClass);
    if (!busError.isEmpty())
        MainController::log(QStringLiteral("FormCreate:") + busError);
    exportUi_ = std::make_unique<ExportLibraryUi>(*this, *controller_, this->prompter());

    FormCreate();
}

TFormMain::~TFormMain() {
    stopDeviceMonitor();
    exportUi_.reset();
    // A copy thread still running reports to this window while it winds down.
    controller_->stopCopyThreadForExit();
    closeBusWindow();
    controller_.reset();
}

void TFormMain::FormCreate() {
    connect(ButtonInfoOK, &korvid::TButton2::OnClick, this, [this] { controller_->ButtonInfoOKClick(); });
    connect(ButtonInfoCancel, &korvid::TButton2::OnClick, this,
            [this] { controller_->ButtonInfoCancelClick(); });
    // The four lists share one spot, right below the artist tab and flush with its left edge.
    for (korvid::TDizStringGrid* list : lists_)
        list->move(GemButtonSmall1->x(), GemButtonSmall1->y() + GemButtonSmall1->height());
    controller_->FormCreate();
}

void TFormMain::firstShown() {
    controller_->FormShow();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // A close from the window manager asks first while copying, as the title bar's button does.
    if (!closeConfirmed_ && !controller_->XP_ButtonSmall3Click()) {
        event->ignore();
        return;
    }
    closeConfirmed_ = false;
    if (FormReport && FormReport->isVisible())
        FormReport->close();
    exportUi_->stopForExit();
    controller_->FormClose();
    event->accept();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == Edit1 && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Edit1KeyDown(key);
            return true;
        }
        return false;
    }
    const bool clickable = watched == PanelSelect || watched == Label3 || watched == PanelInfoTitle;
    if (clickable && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                      type == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool inside = static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
        if (type == QEvent::MouseButtonRelease && inside) {
            if (watched == PanelSelect)
                PanelSelectClick();
            else if (watched == Label3)
                controller_->Label3Click();
            else
                controller_->ButtonInfoOKClick(); // the notice's text acts as its "Ok"
        }
        return true; // a click on these is theirs, not a drag of the window
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// What the controller asks of the window

void TFormMain::setNotifierCaption(const QString& text) {
    Notifier->SetCaption(text);
}

void TFormMain::setTitleText(const QString& text) {
    Label2->setText(text);
}

void TFormMain::setLinkLabel(const QString& caption) {
    Label3->setText(caption);
}

void TFormMain::showNotice(const QString& text) {
    PanelInfoTitle->setText(text);
    PanelInfo->show();
    PanelInfo->raise();
}

void TFormMain::hideNotice() {
    PanelInfo->hide();
}

void TFormMain::bringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TFormMain::closeWindow() {
    if (!shownOnce()) {
        // Still being created: the program ends instead of showing the window.
        closeRequested_ = true;
        return;
    }
    closeConfirmed_ = true;
    // After the handler that asked has returned, as a posted close would.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

} // namespace music
