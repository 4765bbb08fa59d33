#pragma once

#include "AppLog.h"

#include <QString>

namespace music {

// The music program's error log: "apces.cnt" in the data folder, section "Error Log".
class TLogClass {
public:
    static void CreateErrorLog(const QString& Err) { log().write(Err); }
    static QString logFile() { return log().filePath(); }

private:
    static const suite::AppLog& log();
};

} // namespace music
