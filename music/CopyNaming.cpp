#include "CopyNaming.h"

#include <algorithm>

namespace music {

QString extensionOf(const QString& colonPath) {
    const qsizetype colon = colonPath.lastIndexOf(QLatin1Char(':'));
    const qsizetype dot = colonPath.lastIndexOf(QLatin1Char('.'));
    return dot > colon ? colonPath.mid(dot) : QString();
}

QString sourcePathFor(TiPodType kind, const QString& colonPath, const QString& drive) {
    QString path = colonPath;
    switch (kind) {
    case itiPodTouch:
        return path.replace(QLatin1Char(':'), QLatin1Char('/'));
    case itiPodMAC:
        return path.replace(QLatin1Char(':'), QLatin1Char('\\'));
    default:
        return drive + path.replace(QLatin1Char(':'), QLatin1Char('/'));
    }
}

QString targetPathFor(const QString& folder, const QString& title, const QString& colonPath) {
    QString dir = folder + QLatin1Char('/');
    while (dir.contains(QStringLiteral("//")))
        dir.replace(QStringLiteral("//"), QStringLiteral("/"));
    return dir + plainFileName(CleanFileName(title) + extensionOf(colonPath));
}

QString planTarget(const QString& folder, const QString& title, const QString& colonPath,
                   const std::function<bool(const QString&)>& exists) {
    const QString target = targetPathFor(folder, title, colonPath);
    const bool taken = !isPlainFileName(target.mid(folderOf(target).size())) ||
                       (exists ? exists(target) : entryExists(target));
    return taken ? MakeUniqueFileName(target, exists) : target;
}

QString extractorPatternFor(const QString& macSource) {
    if (!macSource.startsWith(QLatin1Char('\\')) || !isPlainFileName(lastComponent(macSource)))
        return {};
    for (QChar c : macSource)
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || isControlChar(c))
            return {};
    // Anchored at a separator, the leading "*" only lets the path sit below any folder; the name
    // itself must match whole.
    return QLatin1Char('*') + macSource;
}

QString lastComponent(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace music
