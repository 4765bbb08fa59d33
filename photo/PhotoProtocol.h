#pragma once

// The photo window on the bus and the messages it takes, shared with the programs that talk to
// it (the photo connecter, the update thread, a second start).

#include <QString>
#include <QtGlobal>

namespace photo {

inline const QString kMainWindowClass = QStringLiteral("TFormMain");
inline const QString kMainWindowTitle = QStringLiteral("korvidpicdrain");
inline const QString kConnecterClass = QStringLiteral("picdrainconnecter");
inline const QString kConnecterTitle = QStringLiteral("picdrainconnecter");
inline const QString kConnecterProgram = QStringLiteral("picbridge");
inline const QString kMutexName = QStringLiteral("Korvid iPod Copy Photo");

constexpr quint32 WM_UPDATE_REPLY = 0x0500; // wParam: the update reply (in-process)
constexpr quint32 WM_SHOW_MAIN = 0x0501;    // a second start wants this window in front

// WM_COPYDATA texts of the photo connecter.
inline const QString MSG_IM_iPhoneConnected = QStringLiteral("4");
inline const QString MSG_IM_OnePhotoCopied = QStringLiteral("2");
inline const QString MSG_IM_DisConnected = QStringLiteral("3");
inline const QString MSG_IM_FileList = QStringLiteral("filelist");

} // namespace photo
