#include "LauncherController.h"

#include "AppLog.h"
#include "Folders.h"
#include "Website.h"

#include <QFileInfo>

namespace launcher {

LauncherController::LauncherController(LauncherView& view, korvid::ShellOpener& shell)
    : view_(view), shell_(shell) {}

void LauncherController::FormCreate() {
    installedPath_ = korvid::programFolder();
    view_.showNotifier(kTitle);
}

void LauncherController::FormShow() {
    try {
        view_.setLinkLabel(suite::websiteAddress(QString())); // what the link opens, or nothing
    } catch (const std::exception&) {
    }
}

void LauncherController::setPrograms(const QString& music, const QString& photo) {
    musicProgram_ = music;
    photoProgram_ = photo;
}

bool LauncherController::StartMusic() {
    return start(musicProgram_, QStringLiteral("The music program"));
}

bool LauncherController::StartPhoto() {
    return start(photoProgram_, QStringLiteral("The photo program"));
}

bool LauncherController::start(const QString& program, const QString& what) {
    const QString path = installedPath_ + program;
    const QFileInfo file(path);
    if (!file.exists()) {
        view_.showNotifier(what + QStringLiteral(" is not installed."));
        log(QStringLiteral("Start:") + path + QStringLiteral(" is missing"));
        return false;
    }
    korvid::StartResult started = korvid::startSibling(program, QString(), QString(), korvid::SW_SHOWNORMAL);
    if (!started) {
        view_.showNotifier(what + QStringLiteral(" could not be started."));
        log(QStringLiteral("Start:") + path + QStringLiteral(": ") + started.error);
        return false;
    }
    lastStarted_ = started.process.pid();
    view_.showNotifier(kTitle);
    return true;
}

void LauncherController::Website() {
    suite::openWebsite(shell_, QString());
}

void LauncherController::log(const QString& text) {
    static const suite::AppLog errors(QStringLiteral("cpces.cnt"), QStringLiteral("Error Log"));
    errors.write(text);
}

} // namespace launcher
