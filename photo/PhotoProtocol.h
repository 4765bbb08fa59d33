#pragma once

// The photo window on the bus and the messages it takes, shared with the programs that talk to
// it (the photo connecter, the update thread, a second start).

#include "ProgramProtocol.h"

namespace photo {

using suite::kMainWindowClass;
using suite::WM_SHOW_MAIN;
using suite::WM_UPDATE_REPLY;

inline const QString kMainWindowTitle = QStringLiteral("korvidpicdrain");
inline const QString kConnecterClass = QStringLiteral("picdrainconnecter");
inline const QString kConnecterTitle = QStringLiteral("picdrainconnecter");
inline const QString kConnecterProgram = QStringLiteral("picbridge");
inline const QString kMutexName = QStringLiteral("Korvid iPod Copy Photo");

// WM_COPYDATA texts of the photo connecter.
inline const QString MSG_IM_iPhoneConnected = QStringLiteral("4");
inline const QString MSG_IM_OnePhotoCopied = QStringLiteral("2");
inline const QString MSG_IM_DisConnected = QStringLiteral("3");
inline const QString MSG_IM_FileList = QStringLiteral("filelist");

} // namespace photo
