#pragma once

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

    // The album list: filled (first entry selected when asked), and the selected row (-1: none).
    virtual void setAlbumList(const QStringList& names, bool selectFirst) = 0;
    virtual int selectedAlbum() const = 0;

    // The tiles: removed all, one added at its place in the box's content, a selection mark.
    virtual int tileCount() const = 0;
    virtual void removeTile(int index) = 0;
    virtual void addTile(const QString& key, int tag, const QRect& rect, const QImage& picture,
                         bool paintNow) = 0;
    virtual void setTileSelected(int index, bool selected) = 0;
    // The width of the tile area the rows wrap in.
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
    virtual void showReport(const QString& folder) = 0; // modal
    virtual void bringToFront() = 0;
    virtual void closeWindow() = 0;
};

} // namespace photo
