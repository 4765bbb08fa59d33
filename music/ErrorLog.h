#pragma once

#include <QString>

namespace music {

// The music program's error log: "apces.cnt" in the data folder, section "Error Log", one line
// per caught error keyed by the local date and time. Logging never fails loudly.
class TLogClass {
public:
    static void CreateErrorLog(const QString& Err);
    static QString logFile();
    // The key of a line written now: the short date and the long time of the user's locale.
    static QString timeKey();
};

} // namespace music
