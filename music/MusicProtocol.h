#pragma once

// The music window on the bus and the messages it takes, shared with the programs that report
// to it (the drive copy thread, the update thread, the extractor, a second start).

#include "ProgramProtocol.h"

namespace music {

using suite::kMainWindowClass;
using suite::WM_SHOW_MAIN;
using suite::WM_UPDATE_REPLY;

inline const QString kMainWindowTitle = QStringLiteral("korvidtunedrain");
inline const QString kConnecterClass = QStringLiteral("tunedrainconnecter");
inline const QString kConnecterTitle = QStringLiteral("tunedrainconnecter");
inline const QString kMutexName = QStringLiteral("Korvid iPod Copy");

constexpr quint32 WM_PROGRESS_STEP = 0x0406;    // wParam: amount to add to the position
constexpr quint32 WM_PROGRESS_MAX = 0x0408;     // wParam: progress maximum
constexpr quint32 WM_PROGRESS_FINISH = 0x0410;  // wParam: 1 finished, 2 stopped
constexpr quint32 WM_SHOW_TEXT = 0x0412;        // wParam: the notifier text (in-process)
constexpr quint32 WM_MAC_PLAYER_FOUND = 0x0502; // the extractor's probe found a database

// WM_COPYDATA codes of the extractor's reports.
constexpr quint64 kExtractorTotal = 100;
constexpr quint64 kExtractorStep = 101;
constexpr quint64 kExtractorCompleted = 102;

// WM_COPYDATA texts of the music connecter.
inline const QString MSG_IM_DeviceDetected = QStringLiteral("6");
inline const QString MSG_IM_iTunesDBCopied = QStringLiteral("1");
inline const QString MSG_IM_iTunesCDBCopied = QStringLiteral("7");
// The touch's own library (iOS 5 and later) is in "mlbt.ant" with its journal.
inline const QString MSG_IM_MediaLibraryCopied = QStringLiteral("M");
inline const QString MSG_IM_OneSongCopied = QStringLiteral("2");
inline const QString MSG_IM_CopyStopped = QStringLiteral("3");
inline const QString MSG_IM_DeviceLost = QStringLiteral("4");

} // namespace music
