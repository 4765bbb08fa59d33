#include "PhotoKeys.h"

#include <array>

namespace photo::keys {

namespace {

const QString kSlash = QStringLiteral("SLASH");
const QString kDot = QStringLiteral("DOT");
const QString kMinus = QStringLiteral("MINUS");

// The texts that split a request on the wire; a path holding one would be split elsewhere.
const std::array<QString, 4> kDelimiters = {QStringLiteral("&^###$$"), QStringLiteral("&^%()*&%%"),
                                            QStringLiteral("@^%**@!**"), QStringLiteral("!@#$%^&")};

bool clean(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'\\')
            return false;
    for (const QString& d : kDelimiters)
        if (text.contains(d))
            return false;
    return true;
}

} // namespace

QString cameraKey(const QString& localBase) {
    QString key = QStringLiteral("DCIM/") + localBase;
    return key.replace(u'/', kSlash);
}

QString photoTableKey(const QString& directory, const QString& title) {
    QString key = directory + u'/' + title;
    return key.replace(u'/', kSlash);
}

QString assetKey(const QString& directory, const QString& filename) {
    QString key = directory + u'/' + filename;
    return key.replace(u'/', kSlash).replace(u'-', kMinus).replace(u'.', kDot);
}

std::optional<FileCopy> fileCopyOf(const QString& key) {
    FileCopy c;
    QString name = key;
    name.remove(QStringLiteral("DCIM"))
        .remove(kSlash)
        .replace(kDot, QStringLiteral("."))
        .replace(kMinus, QStringLiteral("-"));
    QString device = key;
    device.replace(kSlash, QStringLiteral("/"))
        .replace(kDot, QStringLiteral("."))
        .replace(kMinus, QStringLiteral("-"));
    if (!device.startsWith(u'/'))
        device.prepend(u'/');
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/') ||
        name.toUtf8().size() > 255 || !clean(name) || !clean(device) || device.size() > 900)
        return std::nullopt;
    c.devicePath = device;
    c.fileName = name;
    return c;
}

} // namespace photo::keys
