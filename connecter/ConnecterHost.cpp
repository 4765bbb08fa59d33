#include "ConnecterHost.h"

#include "ConnecterProtocol.h"
#include "DeviceTls.h"
#include "Folders.h"
#include "ProcessLauncher.h"

#include <cstdio>

#include <unistd.h>

namespace korvid::connecter {

namespace {

constexpr quint32 kDeviceEventsWaiting = WM_USER + 0x100; // posted by the backend's thread to wake the loop
constexpr auto kGuiCheck = std::chrono::seconds(2);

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
    clearStaleStaging();

    if (library_) {
        if (identity_.traceSteps && library_->backend() == QLatin1String("libimobiledevice"))
            trace(device::describe(device::applyDeviceTlsSettings()));
        library_->subscribe([this](const device::Notification& n) { onNotification(n); });
    }

    // A connecter outliving its GUI program would hold the device, its window and the output
    // it inherited for no one: it ends with the program that started it or with the window
    // it reports to. A starter that ended before this line ran leaves init as the parent.
    const pid_t parent = ::getppid();
    auto lastCheck = std::chrono::steady_clock::now();
    while (!window_->destroyRequested()) {
        MessageBus::pump(std::chrono::milliseconds(500));
        handleDeviceEvents();
        retryWaiting();
        watchUnannounced();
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
    if (--host_.busy_ == 0) {
        host_.handleDeviceEvents();
        host_.retryWaiting();
    }
}

bool ConnecterHost::sendStatus(char digit) {
    if (!MainFormHandle_)
        return false;
    return MessageBus::sendCopyData(MainFormHandle_, selfhwnd_, {0, statusBytes(digit, identity_.statusSize)})
        .ok();
}

bool ConnecterHost::sendStatusText(const QByteArray& text) {
    if (!MainFormHandle_)
        return false;
    return MessageBus::sendCopyData(MainFormHandle_, selfhwnd_, {0, text + '\0'}).ok();
}

bool ConnecterHost::sendFailure(const QByteArray& reason) {
    const QByteArray text = kFailedPrefix + reason;
    if (!identity_.wideTexts)
        return sendStatusText(text);
    const QString wide = QString::fromUtf8(text);
    if (!MainFormHandle_)
        return false;
    return MessageBus::sendCopyData(
               MainFormHandle_, selfhwnd_,
               {0, QByteArray(reinterpret_cast<const char*>(wide.utf16()), (wide.size() + 1) * 2)})
        .ok();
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
