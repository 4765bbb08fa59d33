// The update check at start, the reply's notice and link, and the web site's pages.

#include "Folders.h"
#include "MainController.h"
#include "MusicProtocol.h"
#include "Prompter.h"
#include "Settings.h"
#include "ShellOpener.h"
#include "UpdateCheck.h"

namespace music {

namespace {

// Where the update service and the web site are, and the key of the query's scrambling, are
// settings: nothing is reached until an address is set.
const QString kUpdateService = QStringLiteral("UpdateService");
const QString kWebsite = QStringLiteral("Website");
const QString kUpdateKey = QStringLiteral("UpdateKey");
const QString kDefaultUpdateKey = QStringLiteral("K0rv1d!8");
const QString kSupportPage = QStringLiteral("/how-to-transfer-song-from-ipod-to-computer.html");

} // namespace

void MainController::UpdateRequest(bool background) {
    try {
        const korvid::Settings settings;
        const QString service = settings.readString(kUpdateService);
        if (service.isEmpty())
            return;
        const QByteArray key =
            settings.readString(kUpdateKey, kDefaultUpdateKey).toLatin1().leftJustified(8, '\0', true);
        const QString query = updateQuery(background, programFileList(korvid::programFolder()));
        const QString address = updateAddress(service, scrambleQuery(query, key));
        if (!background) {
            shell_.openAddress(address);
            return;
        }
        if (updateThread_)
            return; // one check at a time
        auto* thread = new TUpdateThread([this](const QString& reply) {
            if (sendToWindow_)
                sendToWindow_(WM_UPDATE_REPLY, 0, reply);
        });
        thread->SetUpdateURL(address);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        updateThread_ = thread;
        thread->start();
    } catch (const std::exception&) {
        // The update check never bothers the user.
    }
}

void MainController::applyUpdateReply(const QString& reply) {
    if (closing_)
        return;
    try {
        const UpdateReply r = parseUpdateReply(reply);
        if (!r.valid)
            return;
        view_.setLinkLabel(r.linkText);
        linkAddress_ = r.linkAddress;
        if (r.showNotice) {
            noticeAddress_ = r.noticeAddress;
            view_.showNotice(r.noticeText);
        }
        if (r.mandatory) {
            messageBox(QStringLiteral("You Must Download New Version, Click Ok to Start."));
            UpdateRequest(false);
            view_.closeWindow();
        }
    } catch (const std::exception&) {
    }
}

void MainController::Website() {
    try {
        const QString site = korvid::Settings().readString(kWebsite);
        if (!site.isEmpty())
            shell_.openAddress(site + kSupportPage);
    } catch (const std::exception&) {
    }
}

void MainController::Label3Click() {
    // Only web pages: the address came from the update service.
    if (isWebAddress(linkAddress_))
        shell_.openAddress(linkAddress_);
}

void MainController::ButtonInfoOKClick() {
    if (isWebAddress(noticeAddress_))
        shell_.openAddress(noticeAddress_);
    view_.closeWindow();
}

void MainController::ButtonInfoCancelClick() {
    view_.hideNotice();
}

} // namespace music
