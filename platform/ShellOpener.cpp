/*
 * Turns outside text into a URL only when it passes the check for its kind, and hands only such
 * non-empty URLs to the subclass's openUrl.
 */
#include "ShellOpener.h"

#include <QDir>
#include <QFileInfo>

namespace korvid {

QUrl ShellOpener::folderUrl(const QString& folder) {
    if (folder.isEmpty())
        return {};
    const QFileInfo info(folder);
    if (!info.isDir())
        return {};
    // A relative folder is resolved against the current working folder, and cleanPath folds away
    // "." and ".." segments.
    return QUrl::fromLocalFile(QDir::cleanPath(info.absoluteFilePath()));
}

QUrl ShellOpener::addressUrl(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    // fromUserInput gives a bare host name the http scheme, so it passes; a file URL is refused by
    // the scheme checks below.
    const QUrl url = QUrl::fromUserInput(text);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return url;
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return url;
    return {};
}

bool ShellOpener::openFolder(const QString& folder) {
    const QUrl url = folderUrl(folder);
    return url.isValid() && !url.isEmpty() && openUrl(url);
}

bool ShellOpener::openAddress(const QString& address) {
    const QUrl url = addressUrl(address);
    return url.isValid() && !url.isEmpty() && openUrl(url);
}

} // namespace korvid
