#pragma once

#include "ExtractorReport.h"

#include "WindowMessages.h"

#include <chrono>

namespace extractor {

// The reports as window messages to the music window on the message bus. Without a music window
// nothing goes out (a person running the extractor by hand). Never throws: the completion is
// also sent from a destructor.
//
// Only the completion waits for the window's answer at most kSendTimeout: the completion of a
// song extraction can end a copy job, and the window then shows its report modally inside the
// handler; the extractor does not stay until someone closes it. Every earlier message waits for
// its answer as long as the window is there. A window that cannot deliver an answer (its sender
// has ended) drops the connection with whatever is still queued on it, so an extractor that
// gave up on a busy window's answer to a step and ended would take the completion with it.
class BusReport : public ExtractorReport {
public:
    static constexpr std::chrono::milliseconds kSendTimeout{5000};

    bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool send(uint32_t message, uintptr_t wParam, intptr_t lParam, const CopyData* data) override;

private:
    korvid::WindowHandle window();

    korvid::WindowHandle window_ = 0;
};

} // namespace extractor
