#pragma once

#include <QListWidget>

namespace korvid {

// The photo program's album list: a flat, owner-drawn list in its own colours, framed by a
// one-pixel border and, with Ctl3D, a sunken inner line.
class TDizListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDizListBox(QWidget* parent = nullptr);

    QColor BorderColor() const { return borderColor_; }
    void SetBorderColor(const QColor& color);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool value);
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    // 0: every item as high as its text needs; otherwise a fixed height.
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QColor borderColor_ = QColor(141, 141, 141);
    QColor color_ = QColor(218, 225, 234);
    bool ctl3D_ = true;
    int itemHeight_ = 0;
};

} // namespace korvid
