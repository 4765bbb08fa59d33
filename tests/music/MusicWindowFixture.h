#pragma once

// What the window tests share: a small sample player written once by sample-player, a shown
// main window on it whose questions a ScriptedPrompter answers and whose shell opens nothing
// but records, and helpers that click rows the way a user does.

#include "DizEdit.h"
#include "DizGrids.h"
#include "DizPanel.h"
#include "FrmMain.h"
#include "FrmReport.h"
#include "GemButtons.h"
#include "Prompter.h"
#include "RecordingOpener.h"
#include "ShellOpener.h"
#include "TestEnv.h"
#include "WindowTestHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace musictest {

using korvid::test::RecordingOpener;

struct SampleSong {
    int id;
    const char* title;
    const char* album;
    const char* artist;
    const char* fileType;
    const char* ext;
    const char* composer = "";
    const char* comment = "";
};

// Eight songs: two spellings of one artist, two songs of one title and extension, a title
// full of characters that file names leave out, and words spread over different fields.
inline const SampleSong kSongs[] = {
    {100, "Song of Love", "Greatest Hits", "ABBA", "MPEG audio file", "mp3"},
    {102, "Dancing Queen", "Arrival", "Abba", "MPEG audio file", "mp3"},
    {104, "Yesterday", "Help!", "The Beatles", "AAC audio file", "m4a"},
    {106, "Love Me Do", "Please Please Me", "The Beatles", "MPEG audio file", "mp3"},
    {108, "Blue Night", "Nocturnes", "Zo\u00eb Keating", "Apple Lossless audio file", "m4a",
     "Love Songwriter"},
    {110, "AC/DC: Live [1982]?", "Live", "AC/DC", "MPEG audio file", "mp3"},
    {112, "Yesterday", "Anthology", "The Beatles", "AAC audio file", "m4a"},
    {114, "Quiet Song", "Arrival", "Abba", "MPEG audio file", "mp3", "", "a love letter"},
};
constexpr int kSongCount = 8;

inline QString diskPathOf(int i) {
    return QStringLiteral("iPod_Control/Music/F0%1/SONG%2.%3")
        .arg(i % 2)
        .arg(i)
        .arg(QString::fromUtf8(kSongs[i].ext));
}

// The player, written once for the whole program.
inline QString samplePlayer() {
    static const QString root = [] {
        const QString dir = korvid::test::freshDir(QStringLiteral("player"));
        QJsonArray tracks;
        for (int i = 0; i < kSongCount; ++i) {
            const SampleSong& s = kSongs[i];
            const QString location =
                QLatin1Char(':') + diskPathOf(i).replace(QLatin1Char('/'), QLatin1Char(':'));
            auto text = [](int type, const QString& value) {
                return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("text"), value}};
            };
            auto u = [](const char* value) {
                return QString::fromUtf8(value);
            };
            QJsonArray objects{text(1, u(s.title)), text(2, location), text(3, u(s.album)),
                               text(4, u(s.artist)), text(6, u(s.fileType))};
            if (*s.comment)
                objects.append(text(8, u(s.comment)));
            if (*s.composer)
                objects.append(text(12, u(s.composer)));
            tracks.append(QJsonObject{{QStringLiteral("id"), s.id},
                                      {QStringLiteral("fileSize"), 5000 + 977 * i},
                                      {QStringLiteral("diskPath"), diskPathOf(i)},
                                      {QStringLiteral("objects"), objects}});
        }
        auto playlist = [](const char* name, QJsonArray ids, bool master = false) {
            return QJsonObject{{QStringLiteral("name"), QString::fromUtf8(name)},
                               {QStringLiteral("master"), master},
                               {QStringLiteral("ids"), ids}};
        };
        QJsonArray all;
        for (const SampleSong& s : kSongs)
            all.append(s.id);
        const QJsonObject sample{
            {QStringLiteral("tracks"), tracks},
            {QStringLiteral("playlists"),
             QJsonArray{playlist("iPod", all, true), playlist("Road Trip", {100, 104, 108}),
                        playlist("Evening", {102, 114}), playlist("Empty", {})}}};
        const QString json = korvid::test::freshDir(QStringLiteral("json")) + QStringLiteral("/sample.json");
        QFile f(json);
        if (f.open(QIODevice::WriteOnly))
            f.write(QJsonDocument(sample).toJson());
        f.close();
        QByteArray err;
        const int code =
            korvid::test::runTool(QStringLiteral("sample-player"),
                                  {QStringLiteral("music"), QStringLiteral("--out"), dir,
                                   QStringLiteral("--with-files"), QStringLiteral("--from"), json},
                                  nullptr, &err);
        EXPECT_EQ(code, 0) << err.constData();
        return dir;
    }();
    return root;
}

// A player of `songs` generated songs whose files are then made `bytes` long (sparse, so the
// test writes little): a job on it runs long enough to be stopped or quit. Empty on failure.
inline QString bigPlayer(int songs, qint64 bytes) {
    const QString player = korvid::test::freshDir(QStringLiteral("bigplayer"));
    QByteArray err;
    const int code = korvid::test::runTool(QStringLiteral("sample-player"),
                                           {QStringLiteral("music"), QStringLiteral("--out"), player,
                                            QStringLiteral("--songs"), QString::number(songs),
                                            QStringLiteral("--with-files")},
                                           nullptr, &err);
    EXPECT_EQ(code, 0) << err.toStdString();
    QDirIterator files(player + QStringLiteral("/iPod_Control/Music"), QDir::Files,
                       QDirIterator::Subdirectories);
    int grown = 0;
    for (; files.hasNext(); ++grown)
        if (!QFile::resize(files.next(), bytes))
            return {};
    return code == 0 && grown == songs ? player : QString();
}

// A player of `songs` generated songs without their files, whose load takes a while: loads
// asked for after it find it still under way. Written once per size for the whole program.
inline QString largePlayer(int songs) {
    static QMap<int, QString> made;
    if (made.contains(songs))
        return made.value(songs);
    const QString player = korvid::test::freshDir(QStringLiteral("large%1").arg(songs));
    QByteArray err;
    const int code = korvid::test::runTool(QStringLiteral("sample-player"),
                                           {QStringLiteral("music"), QStringLiteral("--out"), player,
                                            QStringLiteral("--songs"), QString::number(songs),
                                            QStringLiteral("--playlists"), QStringLiteral("3")},
                                           nullptr, &err);
    EXPECT_EQ(code, 0) << err.toStdString();
    made.insert(songs, code == 0 ? player : QString());
    return made.value(songs);
}

// The sample player's tree on an HFS+ image behind an Apple partition map, as physical drive 2
// after a blank one: the value for KORVID_PHYSICAL_DRIVES. `image` gets the image's path.
inline QString macPlayerDrives(QString* image) {
    const QString images = korvid::test::freshDir(QStringLiteral("images"));
    *image = images + QStringLiteral("/mac.img");
    QByteArray err;
    EXPECT_EQ(korvid::test::runTool(QStringLiteral("sample-player"),
                                    {QStringLiteral("mac"), QStringLiteral("--out"), *image,
                                     QStringLiteral("--tree"), samplePlayer()},
                                    nullptr, &err),
              0)
        << err.toStdString();
    QFile blank(images + QStringLiteral("/blank.img"));
    if (blank.open(QIODevice::WriteOnly))
        blank.write(QByteArray(65536, '\0'));
    blank.close();
    return blank.fileName() + QLatin1Char(':') + *image;
}

using korvid::test::screenshot;
using korvid::test::whenShown;

class MusicWindow : public ::testing::Test {
protected:
    // A window on `drives` (the sample player unless a test says otherwise), shown and active.
    void open(const QString& drives = samplePlayer()) {
        if (!webAddressesSet_)
            korvid::test::setWebAddresses({}, {}); // none, whatever the build installed
        qputenv("KORVID_DRIVES", drives.toUtf8());
        qputenv("KORVID_PHYSICAL_DRIVES", ""); // no real disk is probed
        form = std::make_unique<music::TFormMain>(&prompter, &shell);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        ASSERT_TRUE(settle());
    }

    // Lets the library loads under way finish and be shown; false when they take too long.
    bool settle(int ms = 60000) {
        return QTest::qWaitFor([this] { return !form->controller().loading(); }, ms);
    }

    void TearDown() override {
        form.reset();
        qunsetenv("KORVID_DRIVES");
        qunsetenv("KORVID_PHYSICAL_DRIVES");
    }

    korvid::TDizStringGrid* songs() const { return form->SongsGrid; }
    QString notifier() const { return form->Notifier->Caption(); }

    // Column `col` of the song table's data rows, top to bottom.
    QStringList column(int col) const {
        QStringList out;
        for (int r = 1; r < songs()->RowCount(); ++r)
            out << songs()->Cells(col, r);
        return out;
    }
    QStringList titles() const { return column(1); }

    static int rowOf(const korvid::TDizStringGrid* grid, const QString& text, int col = 1) {
        for (int r = 0; r < grid->RowCount(); ++r)
            if (grid->Cells(col, r) == text)
                return r;
        ADD_FAILURE() << "no row " << text.toStdString();
        return -1;
    }

    static void clickRow(korvid::TDizStringGrid* grid, int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, grid->CellRect(1, row).center());
    }

    // Shows the category list's tab and clicks its entries, the first plainly, the others with Ctrl.
    void pick(int list, const QStringList& entries) {
        if (form->chosenCategory() != list)
            QTest::mouseClick(form->categoryTab(list), Qt::LeftButton);
        korvid::TDizStringGrid* grid = form->categoryList(list);
        for (int i = 0; i < entries.size(); ++i)
            clickRow(grid, rowOf(grid, entries[i]), i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    }

    void search(const QString& text) {
        form->Edit1->clear();
        QTest::keyClicks(form->Edit1, text);
        QTest::keyClick(form->Edit1, Qt::Key_Return);
    }

    // The web site and update service the window sees when it opens; none unless a test says.
    void useWebAddresses(const QString& site, const QString& updateService) {
        korvid::test::setWebAddresses(site, updateService);
        webAddressesSet_ = true;
    }

    korvid::ScriptedPrompter prompter;
    RecordingOpener shell;
    std::unique_ptr<music::TFormMain> form;

private:
    bool webAddressesSet_ = false;
};

} // namespace musictest
