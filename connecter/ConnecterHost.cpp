#include "ConnecterHost.h"

#include "ConnecterProtocol.h"
#include "Folders.h"
#include "ProcessLauncher.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvid::connecter {

namespace {

constexpr quint32 kDeviceEventsWaiting = WM_USER + 0x100; // posted by the backend's thread to wake the loop
constexpr quint32 kChunk = 1048576;
constexpr auto kGuiCheck = std::chrono::seconds(2);
constexpr auto kLossWait = std::chrono::seconds(1);

// Creates or truncates the local file. A symbolic link in the last place is not followed: the
// bytes go to the path asked for or nowhere.
int createLocal(const QByteArray& path) {
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

ConnecterHost::ConnecterHost(Identity identity) : identity_(std::move(identity)) {}

ConnecterHost::~ConnecterHost() {
    // The callback must be quiet before the queue it fills goes away.
    if (library_)
        library_->unsubscribe();
}

void ConnecterHost::trace(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ConnecterHost::keepTraceOffTheTerminal() {
    // The trace is for whoever reads our output. Left on a terminal, it would only scatter lines
    // over the terminal the window was started from: there it goes to our log in the data folder,
    // which starts over once it has grown past its limit.
    if (::isatty(STDOUT_FILENO))
        sendOutputToDataLog(identity_.windowClass + QStringLiteral(".log"), 1 << 20, false);
}

void ConnecterHost::describe255(const QString& description) {
    QByteArray line = description.toLocal8Bit();
    // One line whatever the device put in its name.
    for (char& c : line)
        if (uchar(c) < 0x20 || c == 0x7f)
            c = '?';
    if (line.size() > 255) {
        qsizetype cut = 255;
        while (cut > 0 && (uchar(line[cut]) & 0xC0) == 0x80) // not inside a UTF-8 sequence
            --cut;
        line.truncate(cut);
    }
    trace(line);
}

qint32 ConnecterHost::strtoint(const QByteArray& string) {
    quint32 value = 0; // wraps as the 32-bit sum does, without signed overflow
    for (char c : string)
        value = value * 10u + quint32(qint32(uchar(c)) - '0');
    return qint32(value);
}

int ConnecterHost::run(const QStringList& arguments) {
    if (arguments.size() != 2 || arguments[1] != QLatin1String("ShellExecute"))
        return 1;
    if (identity_.requireHidden && startupShowCommand() != SW_HIDE)
        return 1;
    keepTraceOffTheTerminal();

    // The GUI window is looked up before this window shows itself, so whoever sees the
    // connecter's window can count on its statuses reaching the GUI.
    MainFormHandle_ = MessageBus::findWindow(identity_.guiClass, identity_.guiTitle);
    QString error;
    window_ = BusWindow::create(
        identity_.windowClass, identity_.windowClass,
        [this](quint32 m, quint64 w, qint64 l, const CopyData& d) { return windowProcedure(m, w, l, d); },
        &error);
    if (!window_)
        return 0;
    selfhwnd_ = window_->handle();

    library_ = device::DeviceLibrary::create(&error);
    if (!library_ && identity_.traceSteps)
        trace("Could not find dll in memory");

    SelfPath = dataFolder();

    if (library_)
        library_->subscribe([this](const device::Notification& n) { onNotification(n); });

    // A connecter outliving its GUI program would hold the device, its window and the output
    // it inherited for no one: it ends with the program that started it or with the window
    // it reports to. A starter that ended before this line ran leaves init as the parent.
    const pid_t parent = ::getppid();
    auto lastCheck = std::chrono::steady_clock::now();
    while (!window_->destroyRequested()) {
        MessageBus::pump(std::chrono::milliseconds(500));
        handleDeviceEvents();
        if (std::chrono::steady_clock::now() - lastCheck > kGuiCheck) {
            lastCheck = std::chrono::steady_clock::now();
            if (parent == 1 || ::getppid() != parent ||
                (MainFormHandle_ && !MessageBus::isWindow(MainFormHandle_)))
                break;
        }
    }
    if (library_)
        library_->unsubscribe();
    return 0;
}

qint64 ConnecterHost::windowProcedure(quint32 msg, quint64, qint64, const CopyData& payload) {
    switch (msg) {
    case WM_COPYDATA: {
        const Busy busy(*this);
        handleRequest(payload);
        return 1;
    }
    case kDeviceEventsWaiting:
        handleDeviceEvents();
        return 0;
    default:
        return 0;
    }
}

void ConnecterHost::onNotification(const device::Notification& n) {
    bool wake = false;
    {
        std::lock_guard lock(eventsMutex_);
        wake = events_.empty();
        events_.push_back(n);
    }
    // Only the window's thread touches the device and the bus window; it is woken to do so.
    if (wake)
        MessageBus::postMessage(selfhwnd_, kDeviceEventsWaiting, 0, 0);
}

ConnecterHost::Busy::~Busy() {
    if (--host_.busy_ == 0)
        host_.handleDeviceEvents();
}

void ConnecterHost::handleDeviceEvents() {
    for (;;) {
        device::Notification n;
        {
            std::lock_guard lock(eventsMutex_);
            auto next = events_.begin();
            if (busy_ > 0)
                next = std::find_if(events_.begin(), events_.end(), [](const device::Notification& e) {
                    return e.event == device::Event::Disconnected;
                });
            if (next == events_.end())
                return;
            n = *next;
            events_.erase(next);
        }
        if (n.event == device::Event::Disconnected) {
            // Only the served device's loss is news: an iPhone unplugged beside it ends nothing.
            if (served_.isNull() || n.device != served_)
                continue;
            served_ = QByteArray();
            afc_.reset();
            service_.reset();
            device_.reset();
            sendStatus(identity_.lostStatus);
        } else if (n.event == device::Event::Connected) {
            deviceArrived(n.device);
        }
    }
}

bool ConnecterHost::connect(device::Device& device) {
    if (device.connect() != 0) {
        // Not reachable the normal way: a device in recovery mode.
        if (identity_.describeRecovery)
            describe255(device.recoveryDescription());
        return false;
    }
    if (!device.isPaired())
        return false; // pairing is the user's business, never the connecter's
    if (device.validatePairing() != 0)
        return false;
    return device.startSession() == 0;
}

void ConnecterHost::deviceArrived(const QByteArray& id) {
    std::unique_ptr<device::Device> device = library_->device(id);
    if (!connect(*device))
        return;
    std::unique_ptr<device::Service> service;
    const int started = device->startService(device::kAfcService, &service);
    if (identity_.traceSteps)
        trace("a0-" + QByteArray::number(started));
    std::unique_ptr<device::AfcConnection> afc;
    const int opened = service ? device->openAfc(*service, &afc) : started;
    if (identity_.traceSteps) {
        trace("a1-" + QByteArray::number(opened));
        trace("a2-" + QByteArray::number(opened));
    }
    if (!afc)
        return;

    bool iPod = false;
    device::KeyValues info;
    const int infoResult = afc->deviceInfo(&info);
    if (identity_.traceSteps)
        trace("a3-" + QByteArray::number(infoResult));
    if (infoResult == 0) {
        for (const auto& [key, value] : info) {
            if (key.isEmpty() || value.isEmpty())
                break;
            if (key.contains("Model") && value.contains("iPod"))
                iPod = true;
        }
    }
    if (identity_.traceSteps)
        trace("a6-" + QByteArray::number(int(iPod)));
    if (!iPod)
        return; // an iPhone and the like are left alone

    served_ = id;
    device_ = std::move(device);
    service_ = std::move(service);
    afc_ = std::move(afc);
    const Busy busy(*this);
    arrivalWork();
}

bool ConnecterHost::sendStatus(char digit) {
    if (!MainFormHandle_)
        return false;
    return MessageBus::sendCopyData(MainFormHandle_, selfhwnd_, {0, statusBytes(digit, identity_.statusSize)})
        .ok();
}

int ConnecterHost::createLocalFile(const QByteArray& path) {
    return createLocal(path);
}

bool ConnecterHost::writeLocalFile(int fd, const char* data, size_t size) {
    return writeAll(fd, data, size);
}

bool ConnecterHost::sendStatusText(const QByteArray& text) {
    if (!MainFormHandle_)
        return false;
    return MessageBus::sendCopyData(MainFormHandle_, selfhwnd_, {0, text + '\0'}).ok();
}

bool ConnecterHost::FileWriteToDisk(device::AfcConnection* hAFC, const QByteArray& inputpath,
                                    const QByteArray& outputpath) {
    if (!hAFC || inputpath.isEmpty() || outputpath.isEmpty())
        return false;
    // Device events handled during the transfer may drop the served connection; it stays
    // alive until this transfer is done with it.
    const std::shared_ptr<device::AfcConnection> keep = hAFC == afc_.get() ? afc_ : nullptr;

    device::KeyValues info;
    const int found = hAFC->fileInfo(inputpath, &info);
    if (identity_.traceSteps)
        trace("a2" + QByteArray::number(found));
    if (found != 0)
        return false;
    for (const auto& [key, value] : info) {
        if (key.isEmpty() || value.isEmpty())
            break;
        if (key.contains("size") && value == "0")
            return false;
    }

    device::FileRef file = 0;
    const int opened = hAFC->fileOpen(inputpath, &file);
    if (identity_.traceSteps) {
        trace("a3" + QByteArray::number(opened));
        trace("a3" + outputpath);
    }
    if (opened != 0)
        return false;

    const int local = createLocal(outputpath);
    if (local < 0) {
        hAFC->fileClose(file);
        return false;
    }
    // A nested transfer needs its own; left uninitialised, as only what a read filled is written
    // (zeroing a mebibyte per file cost more than copying a small photo).
    const std::unique_ptr<char[]> buffer(new char[kChunk]);
    bool writing = true;
    for (;;) {
        // A stop, a close, another request or a device event gets through here.
        MessageBus::pump();
        handleDeviceEvents();
        if (transferStopped())
            break;
        quint32 length = kChunk;
        if (hAFC->fileRead(file, buffer.get(), &length) != 0) {
            awaitLoss(hAFC);
            break;
        }
        if (length == 0)
            break;
        if (writing && !writeAll(local, buffer.get(), length))
            writing = false; // not reported: the GUI program finds out from the file
    }
    ::close(local);
    if (transferStopped())
        ::unlink(outputpath.constData());
    hAFC->fileClose(file);
    return true;
}

void ConnecterHost::awaitLoss(const device::AfcConnection* failed) {
    // A read fails mostly because the device went; its removal may still be on its way from the
    // backend. Waiting for it a moment lets the loss be reported before the end of the request.
    const auto until = std::chrono::steady_clock::now() + kLossWait;
    while (failed == afc_.get() && std::chrono::steady_clock::now() < until) {
        MessageBus::pump(std::chrono::milliseconds(50));
        handleDeviceEvents();
    }
}

quint32 ConnecterHost::get_file_size(device::AfcConnection* conn, const QByteArray& path) {
    device::KeyValues info;
    if (!conn || conn->fileInfo(path, &info) != 0)
        return 0;
    for (const auto& [key, value] : info) {
        if (key.isEmpty() || value.isEmpty())
            return 0;
        if (key == "st_size")
            return quint32(value.toULongLong());
    }
    return 0;
}

} // namespace korvid::connecter
