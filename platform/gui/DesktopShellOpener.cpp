/*
 * Opens an already checked URL with the desktop's default handler.
 */
#include "DesktopShellOpener.h"

#include <QDesktopServices>

namespace korvid {

bool DesktopShellOpener::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace korvid
