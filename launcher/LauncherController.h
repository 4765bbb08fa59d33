#pragma once

#include "ProcessLauncher.h"

#include <QString>

#include <sys/types.h>

namespace korvid {
class ShellOpener;
}

namespace launcher {

// What the launcher's window shows of the logic.
class LauncherView {
public:
    virtual ~LauncherView() = default;
    virtual void showNotifier(const QString& text) = 0;
    virtual void setLinkLabel(const QString& text) = 0;
};

// The launcher's logic: it starts the two transfer programs from its own folder and opens the
// web site. It keeps no settings and does no device work.
class LauncherController {
public:
    LauncherController(LauncherView& view, korvid::ShellOpener& shell);

    void FormCreate();
    void FormShow();

    // Each start starts one more instance of the program; false when it could not be started,
    // which the notifier and the log then tell.
    bool StartMusic();
    bool StartPhoto();
    void Website();

    // The folder the programs are started from, with one trailing separator.
    QString InstalledPath() const { return installedPath_; }
    // The process started last, so its starter can follow it; 0 before the first start.
    pid_t lastStarted() const { return lastStarted_; }

    // The program files the two choices start.
    void setPrograms(const QString& music, const QString& photo);

    static inline const QString kTitle = QStringLiteral("Korvid iPod Copy");

    // The launcher's log: "cpces.cnt" in the data folder, section "Error Log".
    static void log(const QString& text);

private:
    bool start(const QString& program, const QString& what);

    LauncherView& view_;
    korvid::ShellOpener& shell_;
    QString installedPath_;
    QString musicProgram_ = QStringLiteral("tunedrain");
    QString photoProgram_ = QStringLiteral("picdrain");
    pid_t lastStarted_ = 0;
};

} // namespace launcher
