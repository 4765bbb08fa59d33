#pragma once

// The frame of a main window that is the view of its program's controller (the music and the
// photo program): the prompter that asks the user (Qt's dialogs unless one is given), the
// controller's window sender, the bus window other programs send to, with the controller's
// procedure, and the device monitor that delivers into it. A window builds its controls, then:
//
//     controller_ = std::make_unique<MainController>(*this, prompter(), shellOpener());
//     const QString error = attachController(controller_, kMainWindowClass);
//     if (!error.isEmpty())
//         MainController::log(QStringLiteral("FormCreate:") + error);
//
// and ends with closeBusWindow() before it frees the controller.

#include "MainFrame.h"
#include "ProgramProtocol.h"
#include "WindowMessages.h"

#include <functional>
#include <memory>

namespace korvid {
class DeviceMonitor;
class Prompter;
class QtBusWindow;
} // namespace korvid

namespace suite {

class ControllerFrame : public MainFrame {
    Q_OBJECT
public:
    korvid::Prompter& prompter() const { return *prompter_; }

protected:
    ControllerFrame(const Face& face, korvid::Prompter* prompter, korvid::ShellOpener* shell,
                    QWidget* parent);
    ~ControllerFrame() override;

    // Gives the controller its window sender and opens the bus window under `windowClass` and
    // the face's bus title, with the controller's busProc as its procedure and the device
    // monitor's events going into it. `controller` is the window's own and is read at every
    // message: while it is empty (made or freed) messages are dropped. Returns why the bus
    // window could not be opened (other programs then cannot reach it), empty when it is open.
    template <class Controller>
    QString attachController(const std::unique_ptr<Controller>& controller, const QString& windowClass) {
        controller->setWindowSender(senderTo([&controller](quint32 msg, quint64 wParam, const QString& text) {
            if (Controller* c = controller.get())
                c->windowProc(msg, wParam, 0, {}, text);
        }));
        return openBusWindow(
            windowClass, [&controller](quint32 m, quint64 w, qint64 l, const korvid::CopyData& d) -> qint64 {
                Controller* c = controller.get();
                return c ? c->busProc(m, w, l, d) : 0;
            });
    }

    // No more device events come.
    void stopDeviceMonitor();
    // The device monitor, then the bus window: nothing from outside reaches the controller any
    // more. A window calls it before it frees its controller.
    void closeBusWindow();

private:
    // A sender that runs `handle` on the window's thread: directly from there, from a worker as
    // a blocking queued call, so the worker waits as a synchronous message makes it wait.
    WindowSender senderTo(std::function<void(quint32, quint64, const QString&)> handle);
    QString openBusWindow(const QString& windowClass, korvid::WindowProc proc);

    std::unique_ptr<korvid::Prompter> ownPrompter_;
    korvid::Prompter* prompter_;
    QString busTitle_;
    korvid::QtBusWindow* bus_ = nullptr;
    korvid::DeviceMonitor* monitor_ = nullptr;
};

} // namespace suite
