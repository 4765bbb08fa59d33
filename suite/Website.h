#pragma once

#include <QString>

namespace korvid {
class ShellOpener;
}

namespace suite {

// The suite's web site and update service are settings of the installation: nothing is reached
// until an address is set.

// The pages a program opens on the web site.
enum class TWebSiteOpen { woHome, woSupport };

// The site's address followed by `page`; empty when no site is set.
QString websiteAddress(const QString& page);

// Opens the site's page in the default browser; never raises.
void openWebsite(korvid::ShellOpener& shell, const QString& page);

// The address of an update request from the programs of this installation, built from the
// update service's address and the scrambling key of the settings; empty when no service is set.
QString updateRequestAddress(bool background);

} // namespace suite
