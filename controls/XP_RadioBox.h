#pragma once

#include <QWidget>

namespace korvid {

// A radio button painted from the "XPRADIOBOX" strip. Boxes with the same GroupIndex under the
// same parent form one group: checking one unchecks the others.
class TXP_RadioBox : public QWidget {
    Q_OBJECT
public:
    explicit TXP_RadioBox(QWidget* parent = nullptr);

    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int index) { groupIndex_ = index; }
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    // The frame (from 1) of the strip painting uses now.
    int FrameIndex() const;

Q_SIGNALS:
    void OnClick(QObject* Sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool checked_ = false;
    int groupIndex_ = 0;
    QString caption_;
    QColor color_ = QColor(248, 246, 230);
    bool pressed_ = false;
    int shortcutId_ = 0;
};

} // namespace korvid
