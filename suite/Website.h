#pragma once

#include <QString>

namespace korvid {
class ShellOpener;
}

namespace suite {

// The suite's web site and update service are settings of the installation: a packager names
// them when building (KORVID_WEBSITE, KORVID_UPDATE_SERVICE), the build writes them into
// "installation.conf" beside the programs, and a user's own settings may override them (an empty
// value turns one off). Nothing is reached until an address is set.

// The pages a program opens on the web site.
enum class TWebSiteOpen { woHome, woSupport };

// What a control reaches on the web: the site's pages, or the update service.
enum class WebLink { Site, UpdateService };

// The file beside the programs that holds the installation's addresses.
inline const QString kInstallationSettings = QStringLiteral("installation.conf");

// The setting `name` ("Website", "UpdateService", "UpdateKey"): the user's when the user's
// settings hold it, else the one in `installationFile` (the program folder's unless given).
QString addressSetting(const QString& name, const QString& installationFile = {});

// The site's address followed by `page`; empty when no site is set or the site is no http or
// https address, so that a link never shows an address it would not open.
QString websiteAddress(const QString& page);

// Whether the installation sets an address for `link`; a control that reaches it does nothing
// without one.
bool hasAddress(WebLink link);
// Why a control that reaches `link` is off, for a person.
QString noAddressReason(WebLink link);

// Opens the site's page in the default browser; never raises.
void openWebsite(korvid::ShellOpener& shell, const QString& page);

// The address of an update request from the programs of this installation, built from the
// update service's address and the scrambling key of the settings; empty when no service is set.
QString updateRequestAddress(bool background);

} // namespace suite
