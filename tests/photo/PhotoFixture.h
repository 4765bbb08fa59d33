#pragma once

// What the photo tests share: sample players written once by sample-player, a view that
// records what the controller tells it, a shell that records what it is asked to open, and a
// checksum of a player's folder to show that nothing was written to it.

#include "MainController.h"
#include "MainView.h"
#include "Prompter.h"
#include "Settings.h"
#include "ShellOpener.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include "RecordingOpener.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>

#include <QFile>
#include <QThread>
#include <QUrl>

#include <functional>
#include <map>
#include <vector>

namespace phototest {

using korvid::test::RecordingOpener;

struct RecordingView : photo::MainView {
    QStringList notifier;
    QStringList albums;
    int album = -1;
    // The tiles shown: how many and where; their keys and marks are the controller's.
    int tileCount = 0;
    korvid::TileGrid grid;
    int position = 0;
    int tileShows = 0;
    int areaWidth = 472;
    bool copying = false;
    photo::OptionValues options;
    QString path;
    bool fullResolution = true;
    QString title, link;
    QStringList reports;
    photo::ExportReport lastReport;
    int fronts = 0, closes = 0;

    void setNotifierCaption(const QString& text) override { notifier << text; }
    void setAlbumList(const QStringList& names, int selected) override {
        albums = names;
        album = selected < names.size() ? selected : -1;
    }
    int selectedAlbum() const override { return album; }
    void showTiles(int count, const korvid::TileGrid& g, int pos) override {
        tileCount = count;
        grid = g;
        position = pos;
        ++tileShows;
    }
    void updateTile(int) override {}
    void updateTiles() override {}
    int tilePosition() const override { return position; }
    int tileAreaWidth() const override { return areaWidth; }
    void serveEvents() override {
        QCoreApplication::processEvents();
        if (onServe)
            onServe();
    }
    // Runs each time a long loop lets the window serve (between two photos of an export).
    std::function<void()> onServe;
    void setCopying(bool c) override { copying = c; }
    void showOptions(const photo::OptionValues& v) override {
        options = v;
        path = v.savePath;
        fullResolution = v.backupFullResolution;
    }
    void setPathText(const QString& p) override { path = p; }
    bool fullResolutionChecked() const override { return fullResolution; }
    void setTitleText(const QString& t) override { title = t; }
    void setLinkLabel(const QString& c) override { link = c; }
    void showReport(const QString& folder, const photo::ExportReport& report) override {
        reports << folder;
        lastReport = report;
    }
    void bringToFront() override { ++fronts; }
    void closeWindow() override { ++closes; }
};

// Tile i's picture as the tile view gets it, once the worker has read it; null when it cannot be
// read.
inline QImage tilePicture(photo::MainController& c, int index) {
    QImage picture = c.tilePicture(index);
    for (int t = 0; picture.isNull() && !c.tileUnreadable(index) && t < 10000; t += 2) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(2);
        picture = c.tilePicture(index);
    }
    return picture;
}

// Waits until every tile in view of the window has its picture (or is known unreadable) and
// the window has painted them: what a person looking at it sees once the worker has caught up.
template <typename Form> void showPictures(Form& form) {
    const auto& grid = form.ImagesBox->Grid();
    const int top = form.ImagesBox->Position();
    const auto [first, last] =
        grid.rowsIn(top, top + form.ImagesBox->viewport()->height(), form.ImagesBox->TileCount());
    for (int i = first * grid.perRow;
         i <= last * grid.perRow + grid.perRow - 1 && i < form.ImagesBox->TileCount(); ++i)
        tilePicture(form.controller(), i);
    QCoreApplication::processEvents();
}

// A home of its own (the documents folder lies below it) and no photo settings saved.
inline void resetPhotoSettings() {
    qputenv("HOME", korvid::test::freshDir(QStringLiteral("home")).toUtf8());
    korvid::Settings settings;
    for (const char* name : {"SP", "RS", "FF", "VC", "BF"})
        settings.remove(QString::fromLatin1(name));
    settings.sync();
}

// A player written by `sample-player photo` with `images` images, once per count.
inline QString samplePlayer(int images = 6) {
    static std::map<int, QString> made;
    auto it = made.find(images);
    if (it != made.end())
        return it->second;
    const QString dir = korvid::test::freshDir(QStringLiteral("photo-player"));
    QByteArray err;
    const int code = korvid::test::runTool(QStringLiteral("sample-player"),
                                           {QStringLiteral("photo"), QStringLiteral("--out"), dir,
                                            QStringLiteral("--images"), QString::number(images)},
                                           nullptr, &err);
    EXPECT_EQ(code, 0) << err.constData();
    made[images] = dir;
    return dir;
}

// Every file below `root` with the SHA-256 of its bytes, and every folder.
inline std::map<QString, QByteArray> checksums(const QString& root) {
    std::map<QString, QByteArray> sums;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QByteArray sum = "dir";
        QFile f(path);
        if (it.fileInfo().isFile() && f.open(QIODevice::ReadOnly))
            sum = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        sums[QDir(root).relativeFilePath(path)] = sum;
    }
    return sums;
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Largest difference of one channel between two pictures of the same size, and the mean.
struct PixelDifference {
    int max = 0;
    double mean = 0;
};
inline PixelDifference pixelDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    PixelDifference d;
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i) {
            const int diff = std::abs(int(p[i]) - int(q[i]));
            d.max = std::max(d.max, diff);
            sum += diff;
        }
    }
    d.mean = x.isNull() ? 0 : double(sum) / double(x.width() * x.height() * 3);
    return d;
}

} // namespace phototest
