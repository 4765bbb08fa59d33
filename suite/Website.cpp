#include "Website.h"

#include "Folders.h"
#include "Settings.h"
#include "ShellOpener.h"
#include "UpdateCheck.h"

namespace suite {

namespace {

const QString kUpdateService = QStringLiteral("UpdateService");
const QString kWebsite = QStringLiteral("Website");
const QString kUpdateKey = QStringLiteral("UpdateKey");
// The key the update service expects unless the installation sets another.
const QString kDefaultUpdateKey = QStringLiteral("K0rv1d!8");

} // namespace

QString websiteAddress(const QString& page) {
    const QString site = korvid::Settings().readString(kWebsite);
    return site.isEmpty() ? QString() : site + page;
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
    const korvid::Settings settings;
    const QString service = settings.readString(kUpdateService);
    if (service.isEmpty())
        return {};
    const QByteArray key =
        settings.readString(kUpdateKey, kDefaultUpdateKey).toLatin1().leftJustified(8, '\0', true);
    const QString query = updateQuery(background, programFileList(korvid::programFolder()));
    return updateAddress(service, scrambleQuery(query, key));
}

} // namespace suite
