#pragma once

#include "SongFilter.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace music {

// A song row the user selected: the title in its column 1 and the identifier in its column 10.
struct SelectedSong {
    QString title;
    QString id;
};

// What the controller needs of the main window. The form implements it with the skinned
// controls; the controller's tests record what it asks.
class MainView {
public:
    virtual ~MainView() = default;

    // The notifier line and its progress bar.
    virtual void setNotifierCaption(const QString& text) = 0;
    virtual void setProgressMax(int max) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual int progressPositionValue() const = 0;

    // The song browser: DisPlaySongs (with its count text), DisPlayOther (the four category
    // lists from the library), the song table emptied with its header rebuilt, and the four
    // category lists reset to their first row.
    virtual void displaySongs(ShowMode mode, const QStringList& list) = 0;
    virtual void displayOther() = 0;
    virtual void clearSongTable() = 0;
    virtual void displayOtherInit() = 0;
    virtual QList<SelectedSong> selectedSongs() const = 0; // in selection order
    virtual void selectAllSongs() = 0;

    // The copying state: the copy button's caption and whether the five grids ignore the user.
    virtual void setCopyCaption(const QString& caption) = 0;
    virtual void setGridsIgnoreSelection(bool ignore) = 0;

    // The view settings of "ipdes.dll" and FormShow's initial category view.
    virtual void setSearchBoxVisible(bool visible) = 0;
    virtual void setListVisible(int list, bool visible) = 0; // 0 artists, 1 albums, 3 file types
    virtual void showInitialCategoryView() = 0;

    // The window.
    virtual void setTitleText(const QString& text) = 0;
    virtual void setLinkLabel(const QString& caption) = 0;
    virtual void showNotice(const QString& text) = 0;
    virtual void hideNotice() = 0;
    virtual void showReport(const QStringList& fileNames, const QStringList& outputPaths) = 0; // modal
    virtual bool reportShowing() const = 0;
    virtual void bringToFront() = 0;
    virtual void closeWindow() = 0;
};

} // namespace music
