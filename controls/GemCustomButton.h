#pragma once

#include "ButtonKeys.h"
#include "DialogKeys.h"

#include <QImage>
#include <QWidget>

namespace korvid {

// The window's modal results, as a button's ModalResult hands them to its dialog.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};

// A push button painted from a skin strip of five frames (normal, pressed, disabled, hot,
// focused), stretched to the button's size with its borders kept, with an optional picture
// above or left of the caption. The subclasses choose the strip and a few manners.
class TGemCustomButton : public QWidget, public TDialogKeyTarget {
    Q_OBJECT
public:
    enum TPicPos { pLeft, pTop };
    enum TPaintState { psNormal = 0, psPressed = 1, psDisabled = 2, psHot = 3, psFocused = 4 };

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QImage Picture() const { return picture_; }
    void SetPicture(const QImage& picture);
    TPicPos PicPos() const { return picPos_; }
    void SetPicPos(TPicPos pos);
    bool PicTrans() const { return picTrans_; }
    void SetPicTrans(bool value);
    QColor PicTransColor() const { return picTransColor_; }
    void SetPicTransColor(const QColor& color);
    int PicOffSet() const { return picOffSet_; }
    void SetPicOffSet(int offset);
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }
    bool Default() const override { return default_; }
    void SetDefault(bool value);
    bool Cancel() const override { return cancel_; }
    void SetCancel(bool value);
    bool Luna() const { return luna_; }
    void SetLuna(bool value);

    // Hands ModalResult to the owning dialog, then raises OnClick.
    void Click() override;

    // The state last set by the mouse and keys, and the frame (from 1) painting uses for it.
    TPaintState PaintState() const { return state_; }
    int FrameIndex() const;
    // Name of the skin strip the button paints with now.
    virtual QString SkinName() const = 0;

Q_SIGNALS:
    void OnClick(QObject* Sender);

protected:
    explicit TGemCustomButton(QWidget* parent);

    // TGemButton draws its caption only.
    virtual bool DrawsPicture() const { return true; }
    // TGemButtonList leaves the focus where it is when pressed.
    virtual bool FocusOnPress() const { return true; }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setState(TPaintState state);
    void grabAccelerator();
    QImage preparedPicture() const;

    QString caption_;
    QImage picture_;
    TPicPos picPos_ = pTop;
    bool picTrans_ = false;
    QColor picTransColor_ = Qt::white;
    int picOffSet_ = 2;
    int modalResult_ = mrNone;
    bool default_ = false;
    bool cancel_ = false;
    bool luna_ = false;
    TPaintState state_ = psNormal;
    bool mousePressed_ = false;
    ButtonKeys keys_;
    int shortcutId_ = 0;
};

} // namespace korvid
