#include "SingleStart.h"

#include "MessageBus.h"
#include "SingleInstance.h"

#include <chrono>
#include <cstdio>

namespace suite {

std::optional<int> claimSingleInstance(const korvid::SingleInstance& instance, const QString& windowClass,
                                       const QString& windowTitle, quint32 showMessage) {
    if (instance.alreadyRunning()) {
        const korvid::WindowHandle running = korvid::MessageBus::findWindow(windowClass, windowTitle);
        // A window that hangs must not hang this start as well.
        if (running)
            korvid::MessageBus::sendMessage(running, showMessage, 0, 0, std::chrono::seconds(5));
        return 0;
    }
    if (!instance.acquired()) {
        std::fprintf(stderr, "ERROR: %s\n", qPrintable(instance.errorString()));
        return 1;
    }
    return std::nullopt;
}

} // namespace suite
