#pragma once

#include <QString>
#include <QUrl>

namespace korvid {

// Opens a folder in the file manager or a web address in the browser, as the desktop does.
// Programs use DesktopShellOpener (korvid_platform_gui); tests give a recording opener instead.
//
// The two kinds are kept apart on purpose: a web address (which may come from the update
// service) can only be http, https or mailto, so no outside text can make the desktop open a
// local file or program; a folder must be an existing local directory.
class ShellOpener {
public:
    virtual ~ShellOpener() = default;

    bool openFolder(const QString& folder);
    bool openAddress(const QString& address);

    // The URL each opens, or an empty URL when the text is refused.
    static QUrl folderUrl(const QString& folder);
    static QUrl addressUrl(const QString& address);

protected:
    virtual bool openUrl(const QUrl& url) = 0;
};

} // namespace korvid
