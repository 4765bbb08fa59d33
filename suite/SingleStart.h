#pragma once

#include <QString>

#include <optional>

namespace korvid {
class SingleInstance;
}

namespace suite {

// The start of a program that runs once per desktop. When `instance` is held by another process,
// that process's window (found by class and title) is sent `showMessage` so it comes forward.
// Returns the exit code when this process must end here, nothing when it is the one instance.
std::optional<int> claimSingleInstance(const korvid::SingleInstance& instance, const QString& windowClass,
                                       const QString& windowTitle, quint32 showMessage);

} // namespace suite
