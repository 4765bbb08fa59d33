#pragma once

#include "ShellOpener.h"

namespace korvid {

// The desktop's own opener (QDesktopServices, that is xdg-open). Needs a QGuiApplication.
class DesktopShellOpener : public ShellOpener {
protected:
    bool openUrl(const QUrl& url) override;
};

} // namespace korvid
