#include "ControllerFrame.h"

#include "DeviceMonitor.h"
#include "QtBusWindow.h"
#include "QtPrompter.h"

#include <QThread>

namespace suite {

ControllerFrame::ControllerFrame(const Face& face, korvid::Prompter* prompter, korvid::ShellOpener* shell,
                                 QWidget* parent)
    : MainFrame(face, shell, parent), prompter_(prompter), busTitle_(face.busTitle) {
    if (!prompter_) {
        ownPrompter_ = std::make_unique<korvid::QtPrompter>(this);
        prompter_ = ownPrompter_.get();
    }
}

ControllerFrame::~ControllerFrame() {
    closeBusWindow();
}

WindowSender ControllerFrame::senderTo(std::function<void(quint32, quint64, const QString&)> handle) {
    return [this, handle = std::move(handle)](quint32 msg, quint64 wParam, const QString& text) {
        // Worker threads hand their text over by value.
        auto deliver = [handle, msg, wParam, text] {
            handle(msg, wParam, text);
        };
        if (QThread::currentThread() == thread())
            deliver();
        else
            QMetaObject::invokeMethod(this, deliver, Qt::BlockingQueuedConnection);
    };
}

QString ControllerFrame::openBusWindow(const QString& windowClass, korvid::WindowProc proc) {
    bus_ = new korvid::QtBusWindow(windowClass, busTitle_, std::move(proc), this);
    monitor_ = new korvid::DeviceMonitor(this);
    monitor_->deliverTo(bus_);
    return bus_->isRegistered() ? QString() : bus_->errorString();
}

void ControllerFrame::stopDeviceMonitor() {
    delete monitor_;
    monitor_ = nullptr;
}

void ControllerFrame::closeBusWindow() {
    stopDeviceMonitor();
    delete bus_;
    bus_ = nullptr;
}

} // namespace suite
