// The update check at start, the reply's notice and link, and the web site's pages.

#include "MainController.h"
#include "MusicProtocol.h"
#include "Prompter.h"
#include "ShellOpener.h"
#include "UpdateCheck.h"
#include "Website.h"

namespace music {

namespace {

const QString kSupportPage = QStringLiteral("/how-to-transfer-song-from-ipod-to-computer.html");

} // namespace

void MainController::UpdateRequest(bool background) {
    try {
        const QString address = suite::updateRequestAddress(background);
        if (address.isEmpty())
            return;
        if (!background) {
            shell_.openAddress(address);
            return;
        }
        if (updateThread_)
            return; // one check at a time
        auto* thread = new suite::TUpdateThread([this](const QString& reply) {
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
        const suite::UpdateReply r = suite::parseUpdateReply(reply);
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
    suite::openWebsite(shell_, kSupportPage);
}

void MainController::Label3Click() {
    // Only web pages: the address came from the update service.
    if (suite::isWebAddress(linkAddress_))
        shell_.openAddress(linkAddress_);
}

void MainController::ButtonInfoOKClick() {
    if (suite::isWebAddress(noticeAddress_))
        shell_.openAddress(noticeAddress_);
    view_.closeWindow();
}

void MainController::ButtonInfoCancelClick() {
    view_.hideNotice();
}

} // namespace music
