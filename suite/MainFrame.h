#pragma once

// The frame of a program's main window: borderless and fixed in size, with the rounded outline
// and the painted face of FormSkin, dragged by every press no control takes, and centred on its
// screen when first shown. It opens pages through a shell opener (the desktop's unless one is
// given) and makes the chrome every main window wears. It names the program after the window:
// the title people read and the desktop entry the window belongs to. A window on it:
//
//     TFrmMain::TFrmMain(korvid::ShellOpener* shell, QWidget* parent)
//         : MainFrame({.name = QStringLiteral("FrmMain"), .title = kTitle, .desktopName = kDesktopName,
//                      .size = {kWidth, kHeight}, .titleHeight = 40, .footHeight = 54}, shell, parent) {
//         Label2 = addTitleLabel(QRect(50, 0, 300, 40), 1.25);
//         XP_ButtonSmall1 = addTitleButton(TitleButton::Minimize, QRect(583, 10, 28, 20));
//         Label3 = addLinkLabel(QRect(20, 411, 380, 20)); // its clicks reach eventFilter
//         opensAddress(XP_Button5, suite::WebLink::Site);   // off while no site is set
//     }
//     void TFrmMain::paintOverFace(QPainter& p) { /* the program's mark */ }
//     void TFrmMain::firstShown() { controller_->FormShow(); }

#include "WebControls.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QPainter;

namespace korvid {
class ShellOpener;
class TDizPanel;
class TXP_ButtonSmall;
} // namespace korvid

namespace suite {

class MainFrame : public QWidget {
    Q_OBJECT
public:
    struct Face {
        QString name;        // the object name
        QString title;       // what a person reads in the task bar and the window list
        QString desktopName; // the desktop entry the window belongs to ("org.korvid.tunedrain")
        // The caption on the bus that other programs find the window by; it never changes. Empty
        // for a window with no bus window.
        QString busTitle = {};
        QSize size;
        int titleHeight = 0;
        int footHeight = 0;
    };

    MainFrame(const Face& face, korvid::ShellOpener* shell, QWidget* parent);
    ~MainFrame() override;

    korvid::ShellOpener& shellOpener() const { return *shell_; }

protected:
    // What the program paints over the face: its mark before the title, its cards.
    virtual void paintOverFace(QPainter& p) = 0;
    // Runs once, at the first show, after the window was centred.
    virtual void firstShown() {}
    bool shownOnce() const { return shown_; }

    // The title strip's buttons. Minimize minimises the window; the window connects the others.
    enum class TitleButton { Minimize, Help, Close };
    korvid::TXP_ButtonSmall* addTitleButton(TitleButton which, const QRect& geometry);
    // The title line in bold, `fontScale` times the window's point size.
    QLabel* addTitleLabel(const QRect& geometry, qreal fontScale);
    // The panel the window tells the user what goes on in ("Notifier").
    korvid::TDizPanel* addNotifier(const QRect& geometry);
    // The "File" caption whose click opens the window's menu ("PanelSelect"); its clicks go to
    // this window's eventFilter.
    korvid::TDizPanel* addMenuCaption(const QRect& geometry);
    // The bottom-left link ("Label3"); its clicks go to this window's eventFilter.
    QLabel* addLinkLabel(const QRect& geometry);
    // A label in the skin's link colour, underlined, with the hand cursor.
    static void styleLink(QLabel* label);
    // A control that opens `link`'s address: it is off, saying why, whenever the window is shown
    // while the installation sets no such address. The Help title button is one by itself.
    void opensAddress(QWidget* control, WebLink link) { webControls_.add(control, link); }
    void opensAddress(QAction* action, WebLink link) { webControls_.add(action, link); }

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<korvid::ShellOpener> ownShell_;
    korvid::ShellOpener* shell_;
    int titleHeight_;
    int footHeight_;
    WebControls webControls_;
    bool shown_ = false;
};

} // namespace suite
