#include "PeerWindows.h"

#include "ProcessLauncher.h"
#include "WindowMessages.h"

#include <chrono>

namespace suite {

void destroyWindows(const QString& windowClass, const QString& title) {
    for (int round = 0; round < 64; ++round) {
        const korvid::WindowHandle window = korvid::MessageBus::findWindow(windowClass, title);
        if (!window)
            break;
        korvid::MessageBus::sendMessage(window, korvid::WM_DESTROY, 1, 1, std::chrono::seconds(2));
    }
}

korvid::WindowHandle findOrStartWindow(korvid::WindowHandle& cached, const QString& windowClass,
                                       const QString& title, const QString& program,
                                       const QString& workingFolder, int showCommand, QString* startError) {
    if (cached && !korvid::MessageBus::isWindow(cached))
        cached = 0; // a peer that went away is looked for afresh
    if (!cached)
        cached = korvid::MessageBus::findWindow(windowClass, title);
    if (cached)
        return cached;
    const korvid::StartResult started =
        korvid::startSibling(program, QStringLiteral("ShellExecute"), workingFolder, showCommand);
    if (!started && startError)
        *startError = started.error;
    cached = korvid::MessageBus::findWindow(windowClass, title);
    return cached;
}

} // namespace suite
