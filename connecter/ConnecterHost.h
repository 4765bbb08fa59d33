#pragma once

// What both connecters share: the start checks, the hidden window on the message bus, the
// device notifications, the steps that open a device's file service, and the fetch of device
// files. A connecter derives from ConnecterHost and supplies its arrival work and its request
// handler.
//
//     class Bridge : public korvid::connecter::ConnecterHost {
//         void arrivalWork() override { ... fetchSet({{"/a/b", "x.ant"}}); }
//         void handleRequest(const korvid::CopyData& data) override { ... fetchFile(afc(), ...) }
//     };
//     return Bridge(identity).run(QCoreApplication::arguments());
//
// Files land whole or not at all: a fetch creates its local file new (never truncating, never
// through a link) and removes it again unless every byte the device announced was written.
// Files of an arrival are fetched under staging names and take their local names only when
// the whole set came.
//
// One device is served at a time. Another that arrives waits until the served one leaves; one
// that waits for the user (to tap Trust, or to unlock it) is told to the GUI program and tried
// again every few seconds.

#include "DeviceLibrary.h"
#include "MessageBus.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace korvid::connecter {

struct Identity {
    QString windowClass; // class and title of the hidden window
    QString guiClass;    // the GUI program's main window
    QString guiTitle;
    int statusSize = 4;         // bytes of a status text
    bool wideTexts = true;      // status texts (a failure's reason) in UTF-16, else 8-bit
    char lostStatus = '4';      // the status that reports the served device unplugged
    bool requireHidden = false; // refuse to start unless started hidden
    bool traceSteps = false;    // a trace line per connection step
    bool describeRecovery = false;
};

// How the fetch of one device file ended.
enum class FetchEnd {
    Whole,   // every byte the device announced is in the local file
    Missing, // no such device file, an empty one, or one that cannot be opened: nothing written
    Failed,  // the local side failed or the file was not the size it said: nothing kept
    Stopped, // a stop request ended it: nothing kept
    Lost,    // the served device went: nothing kept
};

struct Fetch {
    FetchEnd end = FetchEnd::Missing;
    QByteArray reason;     // for Failed, in words a user can act on ("disk full")
    bool changing = false; // Failed because the device file ended early or grew: a live file
};

// A member of an arrival's set of files: fetched as one with the others (a database with its
// journal files), under a staging name, and moved to `local` (below the data folder) only when
// every member that is on the device came whole.
struct SetMember {
    QByteArray device;
    QString local;
    bool required = true; // without it there is no set; an optional one may be absent
};

class ConnecterHost {
public:
    explicit ConnecterHost(Identity identity);
    virtual ~ConnecterHost();
    ConnecterHost(const ConnecterHost&) = delete;
    ConnecterHost& operator=(const ConnecterHost&) = delete;

    // The program's life: 1 for a wrong start, else 0 once a WM_DESTROY has been handled (or
    // the GUI window it reports to has gone).
    int run(const QStringList& arguments);

    // Fetches a whole device file into `outputpath`, which is created new. The old entry point:
    // true when the device file was found, not empty and opened (fetchFile says how it ended).
    bool FileWriteToDisk(device::AfcConnection* hAFC, const QByteArray& inputpath,
                         const QByteArray& outputpath);
    // Size of a device file, 0 when it cannot be read.
    static quint32 get_file_size(device::AfcConnection* conn, const QByteArray& path);
    // Decimal digits to a number, without checks, in 32-bit arithmetic.
    static qint32 strtoint(const QByteArray& string);
    // One line of at most 255 bytes on standard output.
    static void describe255(const QString& description);
    static void trace(const QByteArray& line);
    void keepTraceOffTheTerminal();

    // How often a device that waits for the user is tried again, and for how long at most.
    static constexpr auto kRetryEvery = std::chrono::seconds(3);
    static constexpr int kRetryLimit = 200;
    // How long a touch may be on the bus before its silence means the system's service
    // dropped it.
    static constexpr auto kAnnounceWait = std::chrono::seconds(5);

protected:
    virtual void arrivalWork() = 0;
    virtual void handleRequest(const CopyData& data) = 0;
    // Tested before every chunk of a transfer; a stopped transfer's local file is deleted.
    virtual bool transferStopped() const { return false; }

    // The status to the GUI window, a blocking send; false when it did not get there.
    bool sendStatus(char digit);
    // A status text of any length, sent with its terminator (the photo pair's fetch list).
    bool sendStatusText(const QByteArray& text);
    // Why the file of the request or of the arrival failed, before its end is reported.
    bool sendFailure(const QByteArray& reason);
    // Device notifications that came meanwhile, handled in order. A transfer does this before
    // each chunk, and a connecter before it reports the end of a request, so that a loss is
    // reported ahead of what it cut short. While a request or an arrival's work runs, only
    // losses are handled; an arrival waits for its end, so that every status of that work goes
    // out before those of the device that came.
    void handleDeviceEvents();

    // Fetches one device file into `outputpath`, created new without following a link; the
    // local file stays only when the fetch ends Whole.
    Fetch fetchFile(device::AfcConnection* hAFC, const QByteArray& inputpath, const QByteArray& outputpath);
    // Fetches an arrival's set from the served device. Whole: every member on the device came
    // and took its local name, an absent optional member's old local file is gone. Missing: a
    // required member is not on the device; nothing changed. A member that ended early or grew
    // (a live journal), or in a set of several any member whose size or modification time
    // changed between the look before the first and the look after the last, makes the whole
    // set be fetched again, three times at most.
    Fetch fetchSet(const QList<SetMember>& members);
    // The local side of a slice: created new without following a link (-1 with errno on
    // failure), and written whole (0, or the error that stopped it).
    static int createLocalFile(const QByteArray& path);
    static int writeLocalFile(int fd, const char* data, size_t size);
    // An error number in words a user can act on ("disk full").
    static QByteArray reasonOf(int error);

    device::AfcConnection* afc() const { return afc_.get(); }
    const Identity& identity() const { return identity_; }

    QString SelfPath; // the data folder, shared with the GUI program

private:
    qint64 windowProcedure(quint32 msg, quint64 wParam, qint64 lParam, const CopyData& payload);
    void onNotification(const device::Notification& n); // the backend's thread
    void deviceArrived(const QByteArray& id);
    void deviceLeft(const QByteArray& id);
    bool connect(device::Device& device, const QByteArray& id);
    // Keeps a device that is not served yet; `again`: tried again in a few seconds.
    void keepWaiting(const QByteArray& id, device::Refusal why, bool again);
    // After a failed read of the served device: gives its disconnection a moment to arrive.
    void awaitLoss(const device::AfcConnection* failed);
    // Devices that wait for the user or for the served one to leave, tried when their time came.
    void retryWaiting();
    // A touch the system's service keeps to itself: told once it has been silent long enough.
    void watchUnannounced();
    // A notice for the GUI program about a touch that is not served yet (trust, lock, an old
    // device); only while none is served, so that it never lands in the middle of a job.
    void notice(const QByteArray& id, char status);
    void clearStaleStaging();
    // The members' stamps on the served device; nothing when it went meanwhile.
    std::optional<QList<device::FileStamp>> stampSet(const QList<SetMember>& members);
    // The arrival's staging folder in the data folder, made at its first set; empty (errno set)
    // when it cannot be made. Dropped with what is left in it when the arrival's work ends.
    QByteArray stagingFolder();
    void dropStaging();

    Identity identity_;
    std::unique_ptr<device::DeviceLibrary> library_;
    std::unique_ptr<BusWindow> window_;
    WindowHandle selfhwnd_ = 0;
    WindowHandle MainFormHandle_ = 0;

    // Sets `busy_` for the work of a request or an arrival; the arrivals that waited for it
    // are handled once the outermost such work is done.
    class Busy {
    public:
        explicit Busy(ConnecterHost& host) : host_(host) { ++host_.busy_; }
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        ConnecterHost& host_;
    };

    std::mutex eventsMutex_;
    std::deque<device::Notification> events_;
    int busy_ = 0; // requests and arrivals under way, nested ones included

    // The served device and its file service; a loss drops them.
    QByteArray served_;
    std::unique_ptr<device::Device> device_;
    std::unique_ptr<device::Service> service_;
    std::shared_ptr<device::AfcConnection> afc_;

    // Devices plugged but not served: behind the served one, or waiting for the user.
    struct Waiting {
        device::Refusal why = device::Refusal::None; // None: only for the served one to leave
        int attempts = 0;
        std::chrono::steady_clock::time_point next;
        char told = 0; // the notice the GUI program has for it
    };
    std::map<QByteArray, Waiting> waiting_;
    std::deque<QByteArray> arrivalOrder_; // the waiting devices in the order they came
    // Serial -> first time seen on the bus without an announcement; told once.
    std::map<QByteArray, std::pair<std::chrono::steady_clock::time_point, bool>> unannounced_;
    bool noticeShown_ = false; // a notice is on the GUI's notifier for a touch not served
    QByteArray staging_;       // see stagingFolder()
    quint64 stagedFiles_ = 0;
    std::chrono::steady_clock::time_point lastBusLook_;
};

} // namespace korvid::connecter
