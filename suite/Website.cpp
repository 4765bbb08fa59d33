#include "Website.h"

#include "Folders.h"
#include "Settings.h"
#include "ShellOpener.h"
#include "UpdateCheck.h"

#include <QSettings>

namespace suite {

namespace {

const QString kUpdateService = QStringLiteral("UpdateService");
const QString kWebsite = QStringLiteral("Website");
const QString kUpdateKey = QStringLiteral("UpdateKey");
// The key the update service expects unless the installation sets another.
const QString kDefaultUpdateKey = QStringLiteral("K0rv1d!8");

// An address from the settings, kept only when it is a web page's.
QString webAddressSetting(const QString& name) {
    const QString address = addressSetting(name);
    return isWebAddress(address) ? address : QString();
}

} // namespace

QString addressSetting(const QString& name, const QString& installationFile) {
    const korvid::Settings user;
    if (user.contains(name))
        return user.readString(name);
    const QSettings installed(installationFile.isEmpty() ? korvid::programFolder() + kInstallationSettings
                                                         : installationFile,
                              QSettings::IniFormat);
    return installed.value(name).toString();
}

QString websiteAddress(const QString& page) {
    const QString site = webAddressSetting(kWebsite);
    return site.isEmpty() ? QString() : site + page;
}

bool hasAddress(WebLink link) {
    return !webAddressSetting(link == WebLink::Site ? kWebsite : kUpdateService).isEmpty();
}

QString noAddressReason(WebLink link) {
    return link == WebLink::Site ? QStringLiteral("No web site is set for this installation.")
                                 : QStringLiteral("No update service is set for this installation.");
}

void openWebsite(korvid::ShellOpener& shell, const QString& page) {
    try {
        const QString address = websiteAddress(page);
        if (!address.isEmpty())
            shell.openAddress(address);
    } catch (const std::exception&) {
    }
}

QString updateRequestAddress(bool background) {
    const QString service = webAddressSetting(kUpdateService);
    if (service.isEmpty())
        return {};
    QString keyText = addressSetting(kUpdateKey);
    if (keyText.isEmpty())
        keyText = kDefaultUpdateKey;
    const QByteArray key = keyText.toLatin1().leftJustified(8, '\0', true);
    const QString query = updateQuery(background, programFileList(korvid::programFolder()));
    return updateAddress(service, scrambleQuery(query, key));
}

} // namespace suite
