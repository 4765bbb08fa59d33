/*
 * Delivers the extractor's reports to the music window. Each post or send first gets the handle
 * from window(), which searches by class and title only while no handle is cached. A send waits up
 * to kSendTimeout for the answer until one send times out. From then on stuck_ makes every later
 * send use a zero wait, and one warning is written. A NoWindow result drops the cached handle, so
 * the next report searches again and clears stuck_. Any exception from the bus becomes a false
 * result.
 */
#include "BusReport.h"

#include "MessageBus.h"

namespace extractor {

using korvid::MessageBus;
using korvid::SendResult;

korvid::WindowHandle BusReport::window() {
    // A lookup that finds nothing leaves window_ at zero, so every later report searches again.
    if (window_ == 0) {
        window_ = MessageBus::findWindow(QString::fromLatin1(kMusicWindowClass),
                                         QString::fromLatin1(kMusicWindowTitle));
        stuck_ = false;
    }
    return window_;
}

bool BusReport::post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        const korvid::WindowHandle h = window();
        return h != 0 && MessageBus::postMessage(h, message, wParam, lParam);
    } catch (...) {
        return false;
    }
}

bool BusReport::send(uint32_t message, uintptr_t wParam, intptr_t lParam, const CopyData* data) {
    try {
        const korvid::WindowHandle h = window();
        if (h == 0)
            return false;
        // A zero wait still writes the message; it only does not stay for the answer.
        const std::chrono::milliseconds timeout = stuck_ ? std::chrono::milliseconds(0) : kSendTimeout;
        SendResult r;
        // Only WM_COPYDATA with a payload goes through sendCopyData; with null data it goes out as
        // a plain message carrying lParam.
        if (message == WM_COPYDATA && data)
            r = MessageBus::sendCopyData(h, wParam, {data->dwData, data->bytes}, timeout);
        else
            r = MessageBus::sendMessage(h, message, wParam, lParam, timeout);
        if (r.status == SendResult::Status::NoWindow)
            window_ = 0; // gone: the next report looks for the window again
        // The !stuck_ test limits the warning to the first time-out after each window lookup.
        if (r.status == SendResult::Status::TimedOut && !stuck_) {
            stuck_ = true;
            if (warnings_) {
                std::fprintf(warnings_,
                             "warning: the music window did not answer within %lld ms; the remaining "
                             "reports go to it without waiting\n",
                             static_cast<long long>(kSendTimeout.count()));
                std::fflush(warnings_);
            }
        }
        return r.ok();
    } catch (...) {
        return false;
    }
}

} // namespace extractor
