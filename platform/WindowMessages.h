#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

namespace korvid {

// A window of the message bus, as a 64-bit number; 0 is no window. A handle means the same
// window in every process of the user, so it can travel in a message (a connecter puts its own
// in wParam) and be sent to by whoever receives it.
using WindowHandle = quint64;

// Message numbers the suite's programs exchange.
constexpr quint32 WM_DESTROY = 0x0002;
constexpr quint32 WM_COPYDATA = 0x004A;
constexpr quint32 WM_DEVICECHANGE = 0x0219;
constexpr quint32 WM_USER = 0x0400; // private messages of a window are WM_USER + n

// wParam of WM_DEVICECHANGE.
constexpr quint64 DBT_DEVICEARRIVAL = 0x8000;
constexpr quint64 DBT_DEVICEREMOVECOMPLETE = 0x8004;

// The data block of a WM_COPYDATA message: a code and bytes that travel exactly (cbData is
// data.size()). The receiver holds its own copy, valid for as long as it keeps it.
struct CopyData {
    quint64 dwData = 0;
    QByteArray data;

    quint32 cbData() const { return quint32(data.size()); }
    bool operator==(const CopyData&) const = default;
};

// A window's procedure: called on the thread that owns the window, one message at a time
// (but re-entered when the procedure itself sends and a message for this window arrives
// meanwhile). `payload` is empty for every message but WM_COPYDATA. The result goes back to
// the sender of a sendMessage.
using WindowProc = std::function<qint64(quint32 msg, quint64 wParam, qint64 lParam, const CopyData& payload)>;

} // namespace korvid
