#include "CopyNaming.h"

#include <QFileInfo>

namespace music {

QString CleanFileName(const QString& text) {
    static const QString removed = QStringLiteral(";=+<>/\"[]\\'*?|:");
    QString out = text;
    out.removeIf([](QChar c) { return removed.contains(c); });
    return out;
}

QString MakeUniqueFileName(const QString& path, const std::function<bool(const QString&)>& exists) {
    const auto taken = exists ? exists : [](const QString& p) {
        return QFileInfo::exists(p);
    };
    const QString folder = folderOf(path);
    const QString name = path.mid(folder.size());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    for (qint64 n = 1;; ++n) {
        const QString candidate =
            folder + base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + ext;
        if (!taken(candidate))
            return candidate;
    }
}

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
    QString target = folder + QLatin1Char('/') + CleanFileName(title) + extensionOf(colonPath);
    while (target.contains(QStringLiteral("//")))
        target.replace(QStringLiteral("//"), QStringLiteral("/"));
    return target;
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString lastComponent(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace music
