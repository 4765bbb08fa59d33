#pragma once

// What both connecters tell their window about an iPod touch beside their own statuses, and
// what the windows' notifier then says.
//
// A touch that is plugged but not served yet: it waits for the user to tap Trust ("8"), it is
// locked ("9"), or the system cannot open it ("5": usbmuxd dropped it, or its session's
// encryption failed; the README says what an administrator can do). A served device's arrival
// status supersedes the notice; the loss status clears it.
//
// A request (or an arrival fetch) whose file failed sends "failed:" and the reason in words
// before its end: the file is then not there, and the window shows the reason instead of
// "not found".

#include <QString>

#include <optional>

namespace suite::touch {

inline const QString kWaitingForTrust = QStringLiteral("8");
inline const QString kWaitingForUnlock = QStringLiteral("9");
inline const QString kUnreachable = QStringLiteral("5");
inline const QString kFailedPrefix = QStringLiteral("failed:");

inline const QString kTapTrustText = QStringLiteral("Tap Trust on your iPod touch");
inline const QString kUnlockText = QStringLiteral("Unlock your iPod touch");
inline const QString kUnreachableText = QStringLiteral("This iPod touch needs a system setting: README");

// The notifier text for a notice status; nothing for any other text.
inline std::optional<QString> noticeText(const QString& status) {
    if (status == kWaitingForTrust)
        return kTapTrustText;
    if (status == kWaitingForUnlock)
        return kUnlockText;
    if (status == kUnreachable)
        return kUnreachableText;
    return std::nullopt;
}

// The reason of a failure status; nothing for any other text.
inline std::optional<QString> failureReason(const QString& status) {
    if (!status.startsWith(kFailedPrefix))
        return std::nullopt;
    return status.mid(kFailedPrefix.size());
}

} // namespace suite::touch
