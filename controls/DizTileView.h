#pragma once

#include "TileGrid.h"

#include <QAbstractScrollArea>
#include <QImage>

namespace korvid {

// The photo program's tile area: a vertically scrolling view that paints the tiles in view from
// a source, with no widget per tile, so that an album of tens of thousands of photos costs what
// its screen costs. Each tile shows its picture in proportion, centred in the tile's image area
// (the tile less a border of 3), and a selected tile gets the red frame of the photo tile.
//
//   view->SetSource(&source);              // pictures and selection marks, asked when painted
//   view->SetTiles(count, TileGrid::forImageArea({50, 41}, view->AreaWidth()));
//   source answers TilePicture(i) with a null image until the picture is ready, then the owner
//   calls UpdateTile(i).
class TDizTileView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // What the view asks while it paints; the owner keeps the pictures and the selection.
    class Source {
    public:
        virtual ~Source() = default;
        // The picture of tile i, null while it is not ready (it is painted blank meanwhile).
        virtual QImage TilePicture(int index) = 0;
        virtual bool TileSelected(int index) const = 0;
        // A tile whose picture cannot be read is painted crossed out.
        virtual bool TileUnreadable(int index) const = 0;
        // After a paint: the tiles now in view, first to last.
        virtual void TilesInView(int first, int last) = 0;
    };

    explicit TDizTileView(QWidget* parent = nullptr);

    void SetSource(Source* source);
    // Shows `count` tiles placed by `grid`, scrolled to `position`.
    void SetTiles(int count, const TileGrid& grid, int position = 0);
    int TileCount() const { return count_; }
    const TileGrid& Grid() const { return grid_; }
    // The width the rows of tiles wrap in.
    int AreaWidth() const;

    // A tile's picture or mark changed; all of them did.
    void UpdateTile(int index);
    void UpdateTiles();

    // Where tile i is drawn in the viewport (it may lie out of view).
    QRect TileRect(int index) const;
    int Position() const;
    void SetPosition(int position);
    // Scrolls by whole lines, up for negative counts, as a wheel turn does.
    void ScrollLines(int lines);

    QColor BorderColor() const { return borderColor_; }
    void SetBorderColor(const QColor& color);

    static QColor FrameColor() { return QColor(255, 0, 0); }
    static QColor TileColor() { return QColor(238, 240, 244); }

Q_SIGNALS:
    // Presses and releases on the view, in the viewport's coordinates.
    void OnMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // After every change of the vertical scroll position, with the new position.
    void OnVScroll(QObject* Sender, int Position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateScrollBar();
    void paintTile(QPainter& p, int index, const QRect& rect);

    Source* source_ = nullptr;
    TileGrid grid_;
    int count_ = 0;
    QColor borderColor_ = QColor(141, 141, 141);
};

} // namespace korvid
