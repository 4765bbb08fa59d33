// tunebridge: the music program's connecter. On an iPod touch's arrival it fetches the music
// database into the data folder; on request it copies one media file off the device.
//
// Which library the device has decides what is fetched: its own library (iOS 5 and later keep
// MediaLibrary.sqlitedb, with a -wal journal) first, then the compressed database a sync
// program wrote, then the plain one. After the arrival's "6" comes exactly one of: "M" (the
// library and its journal are in "mlbt.ant" and "mlbt.ant-wal", fetched as one consistent
// set), "7" (the compressed database is in "icdbt.ant"), "1" (the plain one is in "idbt.ant",
// or there is none: "idbt.ant" is then gone, so that a database another player left there is
// never taken for this device's), or the loss "4" with nothing after it. A failure's reason
// goes before the "1".
//
// The data folder then holds no copy that outranks the one reported ("mlbt.ant" over
// "icdbt.ant" over "idbt.ant", as the music program reads them): an earlier device's library
// is removed at every arrival, and a compressed database when this device has none.

#include "ConnecterHost.h"
#include "ConnecterProtocol.h"

#include <QCoreApplication>
#include <QFile>

namespace {

using korvid::connecter::ConnecterHost;
using korvid::connecter::Fetch;
using korvid::connecter::FetchEnd;

constexpr quint64 kCopySong = 5;
constexpr quint64 kStopCopy = 6;

class TuneBridge final : public ConnecterHost {
public:
    TuneBridge()
        : ConnecterHost({.windowClass = QStringLiteral("tunedrainconnecter"),
                         .guiClass = QStringLiteral("TFormMain"),
                         .guiTitle = QStringLiteral("korvidtunedrain"),
                         .statusSize = 4,
                         .wideTexts = true,
                         .lostStatus = '4',
                         .requireHidden = true,
                         .traceSteps = true,
                         .describeRecovery = false}) {}

private:
    void arrivalWork() override {
        sendStatus('6');
        // An earlier device's journal beside this device's library would be replayed onto it,
        // and its library would outrank this device's database.
        for (const char* name : {"mlbt.ant", "mlbt.ant-wal", "mlbt.ant-shm"})
            QFile::remove(SelfPath + QLatin1String(name));
        // The reader never needs the -shm: the journal's own checksums say which frames count.
        Fetch got = fetchSet(
            {{"/iTunes_Control/iTunes/MediaLibrary.sqlitedb", QStringLiteral("mlbt.ant")},
             {"/iTunes_Control/iTunes/MediaLibrary.sqlitedb-wal", QStringLiteral("mlbt.ant-wal"), false}});
        if (got.end == FetchEnd::Whole) {
            sendStatus('M');
            return;
        }
        // A library that is there but did not come is this device's music all the same: a
        // database a sync program left beside it may be years old.
        if (got.end == FetchEnd::Missing) {
            got = fetchSet({{"/iTunes_Control/iTunes/iTunesCDB", QStringLiteral("icdbt.ant")}});
            if (got.end == FetchEnd::Whole) {
                sendStatus('7');
                return;
            }
        }
        // A compressed database that is there but did not come is this device's library all
        // the same: the plain one beside it is empty on such a device.
        if (got.end == FetchEnd::Missing) {
            QFile::remove(SelfPath + QStringLiteral("icdbt.ant"));
            got = fetchSet({{"/iTunes_Control/iTunes/iTunesDB", QStringLiteral("idbt.ant")}});
        }
        if (got.end == FetchEnd::Lost)
            return; // the "4" went out: nothing follows it
        if (got.end != FetchEnd::Whole) {
            QFile::remove(SelfPath + QStringLiteral("idbt.ant"));
            if (got.end != FetchEnd::Missing)
                sendFailure(got.reason.isEmpty() ? QByteArrayLiteral("stopped") : got.reason);
        }
        sendStatus('1');
    }

    void handleRequest(const korvid::CopyData& data) override {
        trace("0-");
        if (data.dwData == kStopCopy) {
            trace("1-b-");
            StopFlag = true;
            return;
        }
        if (data.dwData != kCopySong)
            return;
        const auto text = korvid::connecter::requestText(data.data);
        const auto paths = text ? korvid::connecter::splitAt(*text, "|") : std::nullopt;
        // Only a whole local path is served: a relative one would land wherever this program
        // happens to work.
        Fetch got;
        if (paths && paths->local.startsWith('/')) {
            trace("1-a-" + paths->device);
            trace("2-" + paths->local);
            got = fetchFile(afc(), paths->device, paths->local);
        } else {
            trace("1-a-refused");
        }
        // A loss that cut this copy short is reported before its end, a failure's reason too.
        handleDeviceEvents();
        if (got.end == FetchEnd::Failed)
            sendFailure(got.reason);
        if (StopFlag) {
            StopFlag = false;
            sendStatus('3');
        } else {
            sendStatus('2');
            trace("3-");
        }
    }

    bool transferStopped() const override { return StopFlag; }

    QByteArray local(const char* name) const { return QFile::encodeName(SelfPath) + name; }

    bool StopFlag = false;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return TuneBridge().run(QCoreApplication::arguments());
}
