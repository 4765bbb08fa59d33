#pragma once

// What both connecters share: the start checks, the hidden window on the message bus, the
// device notifications, the steps that open a device's file service, and the whole-file fetch.
// A connecter derives from ConnecterHost and supplies its arrival work and its request handler.
//
//     class Bridge : public korvid::connecter::ConnecterHost {
//         void arrivalWork() override { ... FileWriteToDisk(afc(), "/a/b", SelfPath + "x.ant"); }
//         void handleRequest(const korvid::CopyData& data) override { ... }
//     };
//     return Bridge(identity).run(QCoreApplication::arguments());

#include "DeviceLibrary.h"
#include "MessageBus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <mutex>

namespace korvid::connecter {

struct Identity {
    QString windowClass; // class and title of the hidden window
    QString guiClass;    // the GUI program's main window
    QString guiTitle;
    int statusSize = 4;         // bytes of a status text
    char lostStatus = '4';      // the status that reports the served device unplugged
    bool requireHidden = false; // refuse to start unless started hidden
    bool traceSteps = false;    // a trace line per connection step
    bool describeRecovery = false;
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

    // Fetches a whole device file into `outputpath`. True when the device file was found, not
    // empty and opened; the copy may still be short (a failed read or a stop ends it early).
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

protected:
    virtual void arrivalWork() = 0;
    virtual void handleRequest(const CopyData& data) = 0;
    // Tested before every chunk of a transfer; a stopped transfer's local file is deleted.
    virtual bool transferStopped() const { return false; }

    // The status to the GUI window, a blocking send; false when it did not get there.
    bool sendStatus(char digit);
    // A status text of any length, sent with its terminator (the photo pair's fetch list).
    bool sendStatusText(const QByteArray& text);
    // Device notifications that came meanwhile, handled in order. A transfer does this before
    // each chunk, and a connecter before it reports the end of a request, so that a loss is
    // reported ahead of what it cut short. While a request or an arrival's work runs, only
    // losses are handled; an arrival waits for its end, so that every status of that work goes
    // out before those of the device that came.
    void handleDeviceEvents();

    // The local side of a transfer: created or truncated without following a link in the last
    // place (-1 on failure), and written whole.
    static int createLocalFile(const QByteArray& path);
    static bool writeLocalFile(int fd, const char* data, size_t size);

    device::AfcConnection* afc() const { return afc_.get(); }
    const Identity& identity() const { return identity_; }

    QString SelfPath; // the data folder, shared with the GUI program

private:
    qint64 windowProcedure(quint32 msg, quint64 wParam, qint64 lParam, const CopyData& payload);
    void onNotification(const device::Notification& n); // the backend's thread
    void deviceArrived(const QByteArray& id);
    bool connect(device::Device& device);
    // After a failed read of the served device: gives its disconnection a moment to arrive.
    void awaitLoss(const device::AfcConnection* failed);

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

    // The served device and its file service; a new arrival replaces them, a loss drops them.
    QByteArray served_;
    std::unique_ptr<device::Device> device_;
    std::unique_ptr<device::Service> service_;
    std::shared_ptr<device::AfcConnection> afc_;
};

} // namespace korvid::connecter
