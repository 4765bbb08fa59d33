#pragma once

#include "WebControls.h"

#include <QDialog>

class QLabel;

namespace korvid {
class TGemButtonSmall;
}

namespace suite {

// The frame of a program's report window: borderless and rounded like the main window, a title
// strip with the minimise, help and close buttons, dragged by its skin, and centred over the main
// window at every show. A program's report puts its content inside and fills it in FormShow.
class ReportFrame : public QDialog {
    Q_OBJECT
public:
    ReportFrame(QWidget* mainWindow, const QSize& size, const QString& name, const QString& title,
                int footHeight);

    korvid::TGemButtonSmall* GemButtonSmall1 = nullptr; // minimise
    korvid::TGemButtonSmall* GemButtonSmall3 = nullptr; // the support page
    korvid::TGemButtonSmall* GemButtonSmall2 = nullptr; // close
    QLabel* TitleLabel = nullptr;

    static constexpr int kTitleHeight = 30;

Q_SIGNALS:
    // The support page was asked for; the main window opens it.
    void WebsiteRequested();

protected:
    // Runs at every show, after the frame has been placed.
    virtual void FormShow() {}
    int footHeight() const { return footHeight_; }

    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* mainWindow_;
    int footHeight_;
    WebControls webControls_;
};

} // namespace suite
