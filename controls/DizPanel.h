#pragma once

#include <QImage>
#include <QWidget>

namespace korvid {

// The one-line status strip of the windows: a skin picture stretched over the whole face, a
// caption, and optionally a progress bar to the right of the caption.
class TDizPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDizPanel(QWidget* parent = nullptr);

    QImage Glyph() const { return FGlyph; }
    void SetGlyph(const QImage& glyph);
    QString Caption() const { return FNewCaption; }
    void SetCaption(const QString& text);
    int Max() const { return FMax; }
    void SetMax(int n);
    // Moves the bar to v of Max; repaints only when the bar's length in pixels changes.
    void SetPosition(int v);
    int PositionValue() const { return FProgressPositionValue; }
    // Drops the bar without repainting; setting the caption again shows the change.
    void ClearProgress();

    // The laid-out state, as painting uses it.
    QRect CaptionRect() const { return FCaptionRect; }
    bool ShowProgress() const { return FShowProgress; }
    int ProgressWidth() const { return FProgressWidth; }
    int ProgressPosition() const { return FProgressPosition; }

    static QColor ProgressColor() { return QColor(245, 255, 91); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutCaption();
    int fontPointSize() const;

    QImage FGlyph;
    QString FNewCaption;
    QRect FCaptionRect;
    int FMax = 0;
    bool FShowProgress = false;
    int FProgressWidth = 0;
    int FProgressPosition = 0;
    int FProgressPositionValue = 0;
};

} // namespace korvid
