#include "BusReport.h"

#include "MessageBus.h"

namespace extractor {

using korvid::MessageBus;
using korvid::SendResult;

korvid::WindowHandle BusReport::window() {
    if (window_ == 0)
        window_ = MessageBus::findWindow(QString::fromLatin1(kMusicWindowClass),
                                         QString::fromLatin1(kMusicWindowTitle));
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
        SendResult r;
        if (message == WM_COPYDATA && data) {
            const auto timeout =
                data->dwData == CODE_ExtractCompleted ? kSendTimeout : MessageBus::kNoTimeout;
            r = MessageBus::sendCopyData(h, wParam, {data->dwData, data->bytes}, timeout);
        } else {
            r = MessageBus::sendMessage(h, message, wParam, lParam);
        }
        if (r.status == SendResult::Status::NoWindow)
            window_ = 0; // gone: the next report looks for the window again
        return r.ok();
    } catch (...) {
        return false;
    }
}

} // namespace extractor
