#pragma once

// A program's peers on the bus (its connecter): found by class and title, started when missing,
// and ended when the program closes.

#include "MessageBus.h"

#include <QString>

namespace suite {

// Sends WM_DESTROY to the windows of this class and title until none is left. Bounded (64 rounds
// of at most 2 s each), so that a peer that ignores it cannot hold a program's close forever.
void destroyWindows(const QString& windowClass, const QString& title);

// `cached` when its window is still there; else a window of this class and title; else `program`
// is started from the program folder with the parameter text "ShellExecute" in `workingFolder`
// and looked for once more, without waiting. The result is cached; 0 when none was found, with
// the reason in *startError when the start itself failed.
korvid::WindowHandle findOrStartWindow(korvid::WindowHandle& cached, const QString& windowClass,
                                       const QString& title, const QString& program,
                                       const QString& workingFolder, int showCommand,
                                       QString* startError = nullptr);

} // namespace suite
