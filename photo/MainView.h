#pragma once

#include "ExportReport.h"
#include "TileGrid.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

namespace photo {

// The settings the options panel shows.
struct OptionValues {
    int resolution = 1;   // 1 Big, 2 Mid, 3 Small
    int fileFormat = 2;   // 1 BMP, 2 JPEG
    int viewCategory = 2; // 1 Large tiles, 2 Small tiles
    QString savePath;
    bool backupFullResolution = true;
};

// What the controller needs of the photo window. The form implements it with the skinned
// controls; the controller's tests record what it asks.
class MainView {
public:
    virtual ~MainView() = default;

    virtual void setNotifierCaption(const QString& text) = 0;

    // The album list: filled with row `selected` selected (-1: none), and the selected row.
    virtual void setAlbumList(const QStringList& names, int selected) = 0;
    virtual int selectedAlbum() const = 0;

    // The tiles: `count` of them placed by `grid`, scrolled to `position`. Their pictures and
    // marks are asked from the controller as they are painted (tilePicture, tileSelected).
    virtual void showTiles(int count, const korvid::TileGrid& grid, int position) = 0;
    // Tile i's picture or mark changed; many did.
    virtual void updateTile(int index) = 0;
    virtual void updateTiles() = 0;
    // The tile area's scroll position, and the width its rows wrap in.
    virtual int tilePosition() const = 0;
    virtual int tileAreaWidth() const = 0;

    // Lets the window serve what is waiting (a long loop runs on the window's thread).
    virtual void serveEvents() = 0;

    // The copying state: "Copy"/"Stop" caption, menu items enabled.
    virtual void setCopying(bool copying) = 0;

    // The options panel.
    virtual void showOptions(const OptionValues& values) = 0;
    virtual void setPathText(const QString& path) = 0;
    virtual bool fullResolutionChecked() const = 0;

    // The window.
    virtual void setTitleText(const QString& text) = 0;
    virtual void setLinkLabel(const QString& caption) = 0;
    // The report of an export that wrote to `folder` (modal).
    virtual void showReport(const QString& folder, const ExportReport& report) = 0;
    virtual void bringToFront() = 0;
    virtual void closeWindow() = 0;
};

} // namespace photo
