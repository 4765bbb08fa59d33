#pragma once

#include "ExtractorReport.h"

#include "WindowMessages.h"

#include <chrono>
#include <cstdio>

namespace extractor {

// The reports as window messages to the music window on the message bus. Without a music window
// nothing goes out (a person running the extractor by hand). Never throws: the completion is
// also sent from a destructor.
//
// Every send waits for the window's answer at most kSendTimeout. A window that lets one pass
// without answering is taken as stuck for the rest of the run: later reports are still written
// to it, in order, on the same connection, but nobody waits for their answers, so a stuck
// window costs a run one time-out at most and the run ends as it would have. The window handles
// what is queued when it wakes, the completion last, also after the extractor has ended (the
// bus keeps the frames of a sender that left). A window that is not there at all fails at once.
class BusReport : public ExtractorReport {
public:
    static constexpr std::chrono::milliseconds kSendTimeout{5000};

    // `warnings` (may be null) hears once that the window stopped answering.
    explicit BusReport(FILE* warnings = nullptr) : warnings_(warnings) {}

    bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool send(uint32_t message, uintptr_t wParam, intptr_t lParam, const CopyData* data) override;

private:
    korvid::WindowHandle window();

    FILE* warnings_;
    korvid::WindowHandle window_ = 0;
    bool stuck_ = false; // window_ let a send time out
};

} // namespace extractor
