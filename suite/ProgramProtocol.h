#pragma once

// The form every transfer program's protocol header takes: what all their main windows share is
// here, and a program's own header (music/MusicProtocol.h, photo/PhotoProtocol.h) brings it into
// the program's namespace and adds only the program's own names and codes:
//
//     namespace photo {
//     using suite::kMainWindowClass;
//     using suite::WM_SHOW_MAIN;
//     using suite::WM_UPDATE_REPLY;
//     inline const QString kMainWindowTitle = QStringLiteral("korvidpicdrain");
//     constexpr quint32 WM_SOMETHING_OF_ITS_OWN = 0x0502;
//     }

#include <QString>
#include <QtGlobal>

#include <functional>

namespace suite {

// The programs' main windows share their class; their titles tell them apart.
inline const QString kMainWindowClass = QStringLiteral("TFormMain");

constexpr quint32 WM_UPDATE_REPLY = 0x0500; // wParam: the update reply (in-process)
constexpr quint32 WM_SHOW_MAIN = 0x0501;    // a second start wants this window in front

// Blocking delivery of a message from a worker thread to the window's thread, as a synchronous
// window message: `text` stands in for the pointer the message carries.
using WindowSender = std::function<void(quint32 msg, quint64 wParam, const QString& text)>;

} // namespace suite
