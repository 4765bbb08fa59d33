// tunebridge: the music program's connecter. On an iPod touch's arrival it fetches the music
// database into the data folder; on request it copies one media file off the device.

#include "ConnecterHost.h"
#include "ConnecterProtocol.h"

#include <QCoreApplication>
#include <QFile>

namespace {

using korvid::connecter::ConnecterHost;

constexpr quint64 kCopySong = 5;
constexpr quint64 kStopCopy = 6;

class TuneBridge final : public ConnecterHost {
public:
    TuneBridge()
        : ConnecterHost({.windowClass = QStringLiteral("tunedrainconnecter"),
                         .guiClass = QStringLiteral("TFormMain"),
                         .guiTitle = QStringLiteral("korvidtunedrain"),
                         .statusSize = 4,
                         .lostStatus = '4',
                         .requireHidden = true,
                         .traceSteps = true,
                         .describeRecovery = false}) {}

private:
    void arrivalWork() override {
        sendStatus('6');
        if (FileWriteToDisk(afc(), "/iTunes_Control/iTunes/iTunesCDB", local("icdbt.ant"))) {
            sendStatus('7');
            return;
        }
        FileWriteToDisk(afc(), "/iTunes_Control/iTunes/iTunesDB", local("idbt.ant"));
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
        if (paths && paths->local.startsWith('/')) {
            trace("1-a-" + paths->device);
            trace("2-" + paths->local);
            FileWriteToDisk(afc(), paths->device, paths->local);
        } else {
            trace("1-a-refused");
        }
        // A loss that cut this copy short is reported before its end.
        handleDeviceEvents();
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
