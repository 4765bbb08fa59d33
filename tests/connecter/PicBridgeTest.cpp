// The real picbridge process with this test as the photo window, on both device backends: the
// arrival fetches and their list for each device layout, and the camera and slice copies.

#include "DockFixture.h"

#include <QFileInfo>

#include <thread>

using namespace korvid;
using namespace korvid::test;

namespace {

const QString kGuiClass = QStringLiteral("TFormMain");
const QString kGuiTitle = QStringLiteral("korvidpicdrain");
const QString kBridge = QStringLiteral("picdrainconnecter");

// The photo window as picbridge sees it.
struct PhotoGui : StatusWindow {
    PhotoGui() : StatusWindow(kGuiClass, kGuiTitle) {}
};

struct PicBridge : ConnecterProcess {
    PicBridge() : ConnecterProcess(QStringLiteral("picbridge"), kBridge, SW_SHOWNORMAL) {}
    // A request as the photo window's request thread sends it: 8-bit text and its terminator.
    bool request(PhotoGui& gui, const QByteArray& text, int ms = 20000) {
        // The count taken before sending is the baseline, so waiting for one more status ties the
        // answer to this request and not to an earlier status such as the two sent on arrival.
        const qsizetype had = gui.statuses.size();
        // The send runs on its own thread so this thread stays free to run waitFor while the send
        // is in progress; the text gets an explicit '\0' appended because adding it to the
        // QByteArray is the only way it travels.
        std::thread t([this, text] { MessageBus::sendCopyData(window, 0, {0, text + '\0'}); });
        const bool answered = gui.waitFor(had + 1, ms);
        // A std::thread must be joined before it is destroyed, or its destructor calls
        // std::terminate; the join comes after the wait, so the result reflects only whether the
        // status arrived within ms.
        t.join();
        return answered;
    }
};

// A missing file yields "<missing>" rather than an empty array, so an absent file never compares
// equal to an expected empty one, as with the movies checked against QByteArray("") further down.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Removes every local file the bridge fetches, including the journal files checked after each
// layout, so no test sees what an earlier arrival left behind.
void clearDataFolder() {
    for (const char* name :
         {"pdsq.ant", "pdsq.ant-wal", "pdsq.ant-shm", "pdst.ant", "pdbp.ant", "pdaq.ant", "pdbb.ant"})
        QFile::remove(dataFolder() + QLatin1String(name));
    // removeRecursively also clears the pictures/ and synced/ subfolders under camera/.
    QDir(dataFolder() + QStringLiteral("camera")).removeRecursively();
}

// Only plain files directly in camera/, sorted by name; the pictures/ and synced/ subfolders never
// appear in this list.
QStringList cameraFiles() {
    return QDir(dataFolder() + QStringLiteral("camera")).entryList(QDir::Files, QDir::Name);
}

// A staged touch changed before it is plugged: files removed, added.
struct Layout {
    // Label for SCOPED_TRACE, so a failure names its layout.
    const char* name;
    // Paths relative to the touch root; each is removed as a whole folder if it is a directory,
    // otherwise as a file.
    QStringList remove;
    // Files to create with their contents; QMap iterates them in key order.
    QMap<QString, QByteArray> add;
    // Expected second status without its terminator, which the check appends.
    QByteArray fileList;
    QStringList camera;
};

// Every caller runs this before dock.seal(), editing the staged copy of the touch under
// stage/kDockTouch/.
void applyLayout(Dock& dock, const Layout& l) {
    const QString root = dock.stage + u'/' + sampleplayer::kDockTouch + u'/';
    // Removals come first so an add can recreate a path inside a removed folder: the layout that
    // removes "DCIM" then adds DCIM/100APPLE/THM_0001.
    for (const QString& r : l.remove) {
        if (QFileInfo(root + r).isDir())
            QDir(root + r).removeRecursively();
        else
            QFile::remove(root + r);
    }
    for (auto it = l.add.cbegin(); it != l.add.cend(); ++it) {
        // mkpath creates missing parent folders such as DCIM/101APPLE before the file is opened.
        QDir().mkpath(QFileInfo(root + it.key()).path());
        QFile f(root + it.key());
        // In a void helper a failing ASSERT_TRUE returns only from applyLayout; the calling test
        // goes on running.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }
}

// Each TEST_P runs once per Backend value listed in the instantiation at the end: Simulated and
// Usbmux.
class PicBridgeArrival : public testing::TestWithParam<Backend> {};

TEST_P(PicBridgeArrival, FetchesEveryLibraryFileAndBothCameraLayouts) {
    clearDataFolder();
    PhotoGui gui;
    Dock dock(Dock::small(), {}, GetParam());
    dock.seal();
    PicBridge bridge;
    dock.plug(sampleplayer::kDockTouch);
    // After the first two statuses, idling 200 ms and then requiring exactly two shows that no
    // third status follows the plug.
    ASSERT_TRUE(gui.waitFor(2));
    gui.idle(200);
    ASSERT_EQ(gui.statuses.size(), 2);
    // The size argument is needed because the char* constructor stops at the first '\0' and would
    // give just "4".
    EXPECT_EQ(gui.statuses[0], QByteArray("4\0", 2)); // two bytes
    // '\0' is appended because the string literal constructor drops the literal's own terminator.
    EXPECT_EQ(gui.statuses[1], QByteArray("filelist1#2#3#4#6#5#7#") + '\0');
    const struct {
        const char* local;
        const char* device;
    } fetched[] = {
        {"pdsq.ant", "PhotoData/Photos.sqlite"},         {"pdsq.ant-wal", "PhotoData/Photos.sqlite-wal"},
        {"pdsq.ant-shm", "PhotoData/Photos.sqlite-shm"}, {"pdst.ant", "PhotoData/Thumbnails/120x120.ithmb"},
        {"pdbp.ant", "Photos/Photo Database"},           {"pdaq.ant", "Photos/Thumbs/F3039_1.ithmb"}};
    // Each local file must be byte-identical to its device source; streaming f.local labels which
    // pair failed.
    for (const auto& f : fetched)
        EXPECT_EQ(fileBytes(dataFolder() + QLatin1String(f.local)), dock.touchBytes(QLatin1String(f.device)))
            << f.local;
    // A local camera name joins folder and file with "SLASH": 100APPLE/IMG_0001.THM becomes
    // 100APPLESLASHIMG_0001.THM.
    EXPECT_EQ(cameraFiles(), (QStringList{"100APPLESLASHIMG_0001.THM", "100APPLESLASHIMG_0002.THM",
                                          "100APPLESLASHIMG_0003.THM", "100APPLESLASHIMG_0004.THM"}));
    // IMG_0001 comes from the DCIM .MISC folder and IMG_0004 from PhotoData/100APPLE, so both
    // layouts land in one flat folder.
    EXPECT_EQ(fileBytes(dataFolder() + QStringLiteral("camera/100APPLESLASHIMG_0001.THM")),
              dock.touchBytes(QStringLiteral("DCIM/100APPLE/.MISC/IMG_0001.THM")));
    EXPECT_EQ(fileBytes(dataFolder() + QStringLiteral("camera/100APPLESLASHIMG_0004.THM")),
              dock.touchBytes(QStringLiteral("PhotoData/100APPLE/IMG_0004.THM")));
    // The 120 x 120 store shows the synced pictures: they stay on the device.
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("camera/synced")));
}

// An iPod touch of iOS 15: no thumbnail files, so the pictures come themselves and the movies are
// listed; what an earlier arrival left there is gone.
TEST_P(PicBridgeArrival, PicturesWithoutThumbnailFilesComeThemselvesMoviesAreListed) {
    // An empty file is planted in camera/pictures before the bridge starts; the exact listing
    // checked later, which lacks IMG_7777, shows arrival removed it.
    clearDataFolder();
    const QString pictures = dataFolder() + QStringLiteral("camera/pictures/");
    QDir().mkpath(pictures);
    QFile stale(pictures + QStringLiteral("100APPLESLASHIMG_7777.HEIC"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    PhotoGui gui;
    sampleplayer::TouchDockOptions options;
    options.modern = {sampleplayer::MediaLayout::Ios15};
    Dock dock(Dock::small(), options, GetParam());
    dock.seal();
    PicBridge bridge;
    const QString name = sampleplayer::modernTouchName(sampleplayer::MediaLayout::Ios15);
    const QString root = dock.stage + u'/' + name + u'/';
    dock.plug(name);
    // Device files are read from the staged root if it still exists after plugging, otherwise from
    // the dock's copy of the device.
    const QString device = QFileInfo::exists(root) ? root : dock.dock + u'/' + name + u'/';
    ASSERT_TRUE(gui.waitFor(2));
    EXPECT_EQ(gui.statuses[1], QByteArray("filelist1#8#") + '\0');
    // Empty because cameraFiles lists only top-level files, while this layout's copies go into the
    // pictures/ subfolder.
    EXPECT_TRUE(cameraFiles().isEmpty());
    QStringList expected;
    const QStringList items =
        QDir(device + QStringLiteral("DCIM/100APPLE")).entryList(QDir::Files, QDir::Name);
    // Requiring six entries keeps the loop from passing by checking nothing.
    ASSERT_EQ(items.size(), 6);
    for (const QString& item : items) {
        const QString local = QStringLiteral("100APPLESLASH") + item;
        expected << local;
        SCOPED_TRACE(local.toStdString());
        // Movies are expected as empty files, pictures as exact copies; fileBytes' "<missing>"
        // keeps an absent movie from matching "".
        const bool movie = item.endsWith(QLatin1String(".MOV"));
        EXPECT_EQ(fileBytes(pictures + local),
                  movie ? QByteArray("") : fileBytes(device + QStringLiteral("DCIM/100APPLE/") + item));
    }
    // An exact match proves no extra or stale file remains in pictures/.
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files, QDir::Name), expected);
    // Its library keeps no 120 x 120 store: the pictures a computer synced come too.
    const QString synced = dataFolder() + QStringLiteral("camera/synced/");
    // Synced items land in camera/synced with the prefix 100SYNCFSLASH, built from their folder
    // name like the camera names.
    const QString syncDir = device + QStringLiteral("PhotoData/Sync/100SYNCF/");
    const QStringList syncItems = QDir(syncDir).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(syncItems.size(), 2);
    QStringList syncExpected;
    for (const QString& item : syncItems) {
        syncExpected << QStringLiteral("100SYNCFSLASH") + item;
        EXPECT_EQ(fileBytes(synced + syncExpected.last()), fileBytes(syncDir + item)) << item.toStdString();
    }
    EXPECT_EQ(QDir(synced).entryList(QDir::Files, QDir::Name), syncExpected);
    EXPECT_EQ(fileBytes(dataFolder() + QStringLiteral("pdsq.ant")),
              fileBytes(device + QStringLiteral("PhotoData/Photos.sqlite")));
}

// The layouts a device can have, on the simulated dock (the fetch logic is the same on both).
TEST(PicBridgeLayouts, FetchListFollowsWhatTheDeviceHolds) {
    const QByteArray thm("thumbnail bytes");
    const Layout layouts[] = {
        {"nothing at all", {"PhotoData", "Photos", "DCIM"}, {}, "filelist", {}},
        {"library database missing, its journal present: no journal fetched",
         {"PhotoData/Photos.sqlite", "Photos", "DCIM/100APPLE/.MISC", "DCIM/100APPLE/IMG_0002.THM"},
         {},
         // IMG_0001 and IMG_0002 lost their thumbnails: they come themselves.
         "filelist2#7#8#",
         {"100APPLESLASHIMG_0003.THM", "100APPLESLASHIMG_0004.THM"}},
        {"only the newer library and the second layout",
         {"Photos", "DCIM/100APPLE/.MISC", "DCIM/100APPLE/IMG_0002.THM"},
         {},
         "filelist1#2#7#8#",
         {"100APPLESLASHIMG_0003.THM", "100APPLESLASHIMG_0004.THM"}},
        {"only F3009_1", {"PhotoData", "DCIM", "Photos/Thumbs/F3039_1.ithmb"}, {}, "filelist3#4#", {}},
        {"names starting with THM or APPLE do not count, a thumbnail without original is skipped",
         {"PhotoData", "Photos", "DCIM"},
         {{"DCIM/100APPLE/THM_0001", thm},
          {"DCIM/100APPLE/.MISC/THMONLY", thm},
          {"PhotoData/APPLE100/IMG_0005.THM", thm},
          {"DCIM/APPLE100/IMG_0005.JPG", thm},
          {"PhotoData/101APPLE/IMG_0006.THM", thm},
          {"PhotoData/101APPLE/IMG_0007.THM", thm},
          {"DCIM/101APPLE/IMG_0007.MOV", thm}},
         // DCIM/APPLE100/IMG_0005.JPG has no thumbnail that counts: it is fetched itself ("8").
         "filelist7#8#",
         {"101APPLESLASHIMG_0007.THM"}},
        {"hostile names are skipped, nothing lands outside camera/",
         {"PhotoData", "Photos", "DCIM"},
         {{"DCIM/100APPLE/IMG\x01THM.THM", thm},
          {"DCIM/1\nAPPLE/IMG_0001.THM", thm},
          {"DCIM/100APPLE/IMG_0009.THM", thm}},
         "filelist5#",
         {"100APPLESLASHIMG_0009.THM"}},
    };
    // Every layout gets a fresh data folder, window, dock and bridge, so nothing carries over
    // between iterations.
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        clearDataFolder();
        PhotoGui gui;
        Dock dock;
        applyLayout(dock, l);
        dock.seal();
        PicBridge bridge;
        dock.plug(sampleplayer::kDockTouch);
        ASSERT_TRUE(gui.waitFor(2));
        EXPECT_EQ(gui.statuses[1], l.fileList + '\0');
        EXPECT_EQ(cameraFiles(), l.camera);
        // Any list lacking the character '1' forbids a fetched journal: in the second layout,
        // "filelist2#7#8#", Photos.sqlite is removed but its -wal is not, and pdsq.ant-wal must
        // still be absent.
        if (!l.fileList.contains('1')) {
            EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("pdsq.ant-wal")));
        }
    }
}

TEST(PicBridgeLayouts, ThumbnailInFolderAndMiscFolderShareOneLocalName) {
    clearDataFolder();
    PhotoGui gui;
    Dock dock;
    // Removing IMG_0002.THM and adding IMG_0001.THM straight into 100APPLE, while .MISC still
    // holds IMG_0001.THM, makes two sources map to the one name 100APPLESLASHIMG_0001.THM.
    applyLayout(dock,
                {"", {"DCIM/100APPLE/IMG_0002.THM"}, {{"DCIM/100APPLE/IMG_0001.THM", "direct"}}, "", {}});
    dock.seal();
    PicBridge bridge;
    dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(gui.waitFor(2));
    // The folder's entries come in listing order; whichever came later is what stays.
    const QByteArray kept = fileBytes(dataFolder() + QStringLiteral("camera/100APPLESLASHIMG_0001.THM"));
    // Either content is accepted because which of the two is written last depends on listing
    // order.
    EXPECT_TRUE(kept == "direct" ||
                kept == dock.touchBytes(QStringLiteral("DCIM/100APPLE/.MISC/IMG_0001.THM")));
    EXPECT_TRUE(cameraFiles().contains(QStringLiteral("100APPLESLASHIMG_0001.THM")));
}

class PicBridgeRequests : public testing::TestWithParam<Backend> {};

TEST_P(PicBridgeRequests, CameraAndSliceCopies) {
    clearDataFolder();
    PhotoGui gui;
    Dock dock(Dock::small(), {}, GetParam());
    dock.seal();
    // Copies land here; the file counts checked later rely on it starting empty.
    const QString target = freshDir(QStringLiteral("target"));
    PicBridge bridge;
    dock.plug(sampleplayer::kDockTouch);
    ASSERT_TRUE(gui.waitFor(2));
    // encodeName turns the target path into the 8-bit form the request text carries.
    const QByteArray out = QFile::encodeName(target);

    // The bare device path, then with each extension; the local file gets the found one's.
    for (const char* name : {"IMG_0001", "IMG_0003", "IMG_0004"}) {
        // Device path without extension, delimiter, then local path also without extension; each
        // answer is the two-byte status "2".
        ASSERT_TRUE(bridge.request(gui, "/DCIM/100APPLE/" + QByteArray(name) + "&^###$$" + out + '/' + name));
        EXPECT_EQ(gui.statuses.last(), QByteArray("2\0", 2));
    }
    // The local file takes the extension of the device file found: IMG_0001 gets .JPG, IMG_0003
    // .PNG and IMG_0004 .MOV.
    EXPECT_EQ(fileBytes(target + QStringLiteral("/IMG_0001.JPG")),
              dock.touchBytes(QStringLiteral("DCIM/100APPLE/IMG_0001.JPG")));
    EXPECT_EQ(fileBytes(target + QStringLiteral("/IMG_0003.PNG")),
              dock.touchBytes(QStringLiteral("DCIM/100APPLE/IMG_0003.PNG")));
    EXPECT_EQ(fileBytes(target + QStringLiteral("/IMG_0004.MOV")),
              dock.touchBytes(QStringLiteral("DCIM/100APPLE/IMG_0004.MOV")));
    // A full path as given, and a local path written with backslashes.
    QByteArray back = out + "/sync.jpg";
    // Every '/' becomes '\\', including those inside the target path itself.
    back.replace('/', '\\');
    ASSERT_TRUE(bridge.request(gui, "/PhotoData/Sync/100SYNCF/IMG_100.JPG&^###$$" + back));
    EXPECT_EQ(fileBytes(target + QStringLiteral("/sync.jpg")),
              dock.touchBytes(QStringLiteral("PhotoData/Sync/100SYNCF/IMG_100.JPG")));
    // Missing everywhere: answered, nothing written.
    ASSERT_TRUE(bridge.request(gui, "/DCIM/100APPLE/IMG_0404&^###$$" + out + "/IMG_0404"));
    // Four files: three camera copies plus sync.jpg; IMG_0404 added none.
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 4);

    // A slice, and a local path holding "&".
    const QByteArray store = dock.touchBytes(QStringLiteral("Photos/Thumbs/F3009_1.ithmb"));
    // Guarantees offset 38400 plus length 1000 lies inside the store.
    ASSERT_GT(store.size(), 40000);
    // Device path, offset 38400, length 1000, then the local path; the '&' in a&b.ant must not be
    // taken as a delimiter.
    ASSERT_TRUE(bridge.request(gui, "/Photos/Thumbs/F3009_1.ithmb&^%()*&%%38400@^%**@!**1000!@#$%^&" + out +
                                        "/a&b.ant"));
    EXPECT_EQ(fileBytes(target + QStringLiteral("/a&b.ant")), store.mid(38400, 1000));

    // Slices that cannot be served: answered, nothing written.
    const QByteArray refused[] = {
        "/Photos/Thumbs/F3009_1.ithmb&^%()*&%%" + QByteArray::number(store.size() - 10) +
            "@^%**@!**11!@#$%^&" + out + "/r1",
        "/Photos/Thumbs/F3009_1.ithmb&^%()*&%%0@^%**@!**2147483647!@#$%^&" + out + "/r2",
        "/Photos/Thumbs/F3009_1.ithmb@^%**@!**10!@#$%^&" + out + "/r3",
        "/Photos/Thumbs/F3009_1.ithmb&^%()*&%%-5@^%**@!**10!@#$%^&" + out + "/r4",
        "/Photos/Thumbs/F3009_1.ithmb&^%()*&%%0@^%**@!**10!@#$%^&relative/r5",
        "/nothing/here&^%()*&%%0@^%**@!**10!@#$%^&" + out + "/r6",
    };
    // r1 runs one byte past the end (size-10 plus 11), r2 asks for 2147483647 bytes, r3 has no
    // offset part, r4 a negative offset, r5 a relative local path, and r6 a device file that does
    // not exist.
    for (const QByteArray& r : refused) {
        SCOPED_TRACE(r.toStdString());
        ASSERT_TRUE(bridge.request(gui, r));
        EXPECT_EQ(gui.statuses.last(), QByteArray("2\0", 2));
    }
    // Five: the four earlier copies plus a&b.ant; no refused slice wrote anything.
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 5);

    // Without a delimiter after the first character: no answer at all.
    const qsizetype had = gui.statuses.size();
    for (const QByteArray& r :
         {QByteArray("no delimiter here"), "&^###$$" + out + "/x", "!@#$%^&" + out + "/y"})
        std::thread([&] { MessageBus::sendCopyData(bridge.window, 0, {0, r + '\0'}); }).join();
    // Idling 300 ms gives any late answer time to arrive before the count is compared.
    gui.idle(300);
    EXPECT_EQ(gui.statuses.size(), had);
}

// backendName turns each Backend value into the name of its test instance.
INSTANTIATE_TEST_SUITE_P(Backends, PicBridgeArrival, testing::Values(Backend::Simulated, Backend::Usbmux),
                         backendName);
INSTANTIATE_TEST_SUITE_P(Backends, PicBridgeRequests, testing::Values(Backend::Simulated, Backend::Usbmux),
                         backendName);

} // namespace
