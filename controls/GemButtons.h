#pragma once

#include "GemCustomButton.h"

namespace korvid {

// Title-bar buttons of the windows.
class TGemButtonSmall : public TGemCustomButton {
    Q_OBJECT
public:
    explicit TGemButtonSmall(QWidget* parent = nullptr) : TGemCustomButton(parent) {}
    QString SkinName() const override;
};

// The large command buttons ("Copy", "WebSite", the report's buttons): caption only, own skin.
class TGemButton : public TGemCustomButton {
    Q_OBJECT
public:
    explicit TGemButton(QWidget* parent = nullptr) : TGemCustomButton(parent) {}
    QString SkinName() const override;

protected:
    bool DrawsPicture() const override { return false; }
};

// Tab buttons ("Albums", "Camera", "Options"); a press leaves the focus where it was.
class TGemButtonList : public TGemCustomButton {
    Q_OBJECT
public:
    explicit TGemButtonList(QWidget* parent = nullptr) : TGemCustomButton(parent) {
        setFocusPolicy(Qt::TabFocus);
    }
    QString SkinName() const override;

protected:
    bool FocusOnPress() const override { return false; }
};

// The small "..." folder button.
class TXP_ButtonSmall : public TGemCustomButton {
    Q_OBJECT
public:
    explicit TXP_ButtonSmall(QWidget* parent = nullptr) : TGemCustomButton(parent) {}
    QString SkinName() const override;
};

} // namespace korvid
