#pragma once

#include "ButtonKeys.h"
#include "DialogKeys.h"

#include <QWidget>

namespace korvid {

// The message-panel button of the music program: white bold text on the two-frame "BUTTON2"
// strip (normal, pressed), as wide as its text plus 10 pixels.
class TButton2 : public QWidget, public TDialogKeyTarget {
    Q_OBJECT
public:
    explicit TButton2(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    // Also sets the width to the text's width + 10.
    void SetCaption(const QString& caption);
    bool Default() const override { return default_; }
    void SetDefault(bool value);
    bool Cancel() const override { return cancel_; }
    void SetCancel(bool value);
    bool Pressed() const { return pressed_; }

    void Click() override { Q_EMIT OnClick(this); }

Q_SIGNALS:
    void OnClick(QObject* Sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setPressed(bool pressed);

    QString caption_;
    bool default_ = false;
    bool cancel_ = false;
    bool pressed_ = false;
    bool mouseDown_ = false;
    ButtonKeys keys_;
};

} // namespace korvid
