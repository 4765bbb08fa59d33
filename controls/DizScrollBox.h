#pragma once

#include <QScrollArea>

namespace korvid {

// The photo program's tile area: a scroll box whose content grows to hold its children (tiles
// are placed on Content() at fixed positions) and which reports every vertical scroll.
class TDizScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TDizScrollBox(QWidget* parent = nullptr);

    // The widget the tiles are children of; its coordinates do not move when the box scrolls.
    QWidget* Content() const { return content_; }
    QColor BorderColor() const { return borderColor_; }
    void SetBorderColor(const QColor& color);
    // Scrolls by whole lines, up for negative counts, as a wheel turn does.
    void ScrollLines(int lines);
    int Position() const;

Q_SIGNALS:
    // After every change of the vertical scroll position, with the new position.
    void OnVScroll(QObject* Sender, int Position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitContent();

    QWidget* content_;
    QColor borderColor_ = QColor(141, 141, 141);
    bool fitPending_ = false;
};

} // namespace korvid
