#include "ErrorLog.h"

namespace music {

const suite::AppLog& TLogClass::log() {
    static const suite::AppLog errors(QStringLiteral("apces.cnt"), QStringLiteral("Error Log"));
    return errors;
}

} // namespace music
