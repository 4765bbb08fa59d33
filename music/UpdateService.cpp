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
    updateCheck_.request(background, shell_, sendToWindow_);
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
