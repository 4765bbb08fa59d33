#pragma once

#include <QWidget>

namespace korvid {

// A rounded group frame with its caption set into the top edge, as the photo program's option
// groups are drawn.
class TXP_GroupBox : public QWidget {
    Q_OBJECT
public:
    explicit TXP_GroupBox(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QColor BorderColor() const { return borderColor_; }
    void SetBorderColor(const QColor& color);
    QColor CaptionColor() const { return captionColor_; }
    void SetCaptionColor(const QColor& color);
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString caption_;
    QColor borderColor_ = QColor(208, 208, 191);
    QColor captionColor_ = QColor(2, 70, 207);
    QColor color_ = QColor(248, 246, 230);
    int shortcutId_ = 0;
};

} // namespace korvid
