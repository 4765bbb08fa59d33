#pragma once

#include "ExportSource.h"

#include <QString>

#include <memory>

namespace korvid::exporting {

// Whether a SOURCE argument names an iPod touch: "touch" (the first one plugged) or
// "touch:<identifier>".
bool isTouchSource(const QString& text);

// An iPod touch read over its file service through the device library (the backend
// KORVID_DEVICE_BACKEND chooses). Only read calls are ever made. Waits up to `waitMs` for the
// device to be reported, less when `stop` is set meanwhile. Throws std::runtime_error with a
// person's message.
std::unique_ptr<ExportSource> openTouchSource(const QString& text, int waitMs = 5000,
                                              const std::atomic<bool>* stop = nullptr);

// Why a touch cannot be exported when its file service holds no music database (an iPod touch
// on iOS 5 or later keeps its library elsewhere).
inline constexpr const char* kNoTouchLibrary = "No music library found on this iPod touch.";

} // namespace korvid::exporting
