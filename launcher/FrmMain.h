#pragma once

#include "LauncherController.h"
#include "MainFrame.h"

#include <memory>

class QLabel;

namespace korvid {
class ShellOpener;
class TDizImage;
class TDizPanel;
class TDizPopupMenu;
class TGemButton;
class TXP_ButtonSmall;
} // namespace korvid

namespace launcher {

// The launcher's window: two choices, one per transfer program, under the suite's chrome.
class TFrmMain : public suite::MainFrame, private LauncherView {
    Q_OBJECT
public:
    // `shell` opens web pages; the desktop's when none is given.
    explicit TFrmMain(korvid::ShellOpener* shell = nullptr, QWidget* parent = nullptr);
    ~TFrmMain() override;

    LauncherController& controller() { return *controller_; }

    QLabel* Label2 = nullptr;
    korvid::TDizPanel* Notifier = nullptr;
    korvid::TXP_ButtonSmall* XP_ButtonSmall1 = nullptr; // minimise
    korvid::TXP_ButtonSmall* XP_ButtonSmall3 = nullptr; // close
    korvid::TDizPanel* PanelSelect = nullptr;
    QWidget* Panel1 = nullptr;
    korvid::TDizImage* DizImage11 = nullptr; // the music choice
    QLabel* Label4 = nullptr;
    korvid::TDizImage* DizImage12 = nullptr; // the photo choice
    QLabel* Label5 = nullptr;
    korvid::TGemButton* XP_Button5 = nullptr; // the web site
    QLabel* Label3 = nullptr;
    korvid::TDizPopupMenu* PopupMenu = nullptr;

    static constexpr int kWidth = 659;
    static constexpr int kHeight = 448;

protected:
    void paintOverFace(QPainter& p) override;
    void firstShown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showNotifier(const QString& text) override;
    void setLinkLabel(const QString& text) override;
    QLabel* choiceLabel(const QString& text, int centreX, int top);

    std::unique_ptr<LauncherController> controller_;
};

} // namespace launcher
