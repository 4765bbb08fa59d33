#pragma once

// The encryption settings of this process's device sessions.
//
// An iPod touch on iOS 5 or older speaks a TLS that predates secure renegotiation (RFC 5746).
// OpenSSL 3 refuses such a peer unless told otherwise, and Debian 12's libimobiledevice 1.3.0
// does not tell it (later releases do): its session with such a device fails with "unsafe
// legacy renegotiation disabled". The suite's own processes allow it for the device sessions
// they open, through OpenSSL's configuration of this process only; nothing of the system's
// configuration changes.

#include <QByteArray>

namespace korvid::device {

enum class DeviceTls {
    Legacy,         // sessions accept a peer without secure renegotiation
    Administrators, // OPENSSL_CONF is set: the administrator's configuration rules
    SystemDefaults, // KORVID_DEVICE_TLS=system asked for OpenSSL's defaults
    NotApplied,     // OpenSSL was configured before this could be
};

// Applies the setting once per process (later calls return the first outcome). Must run
// before anything in the process creates a TLS context; the libimobiledevice backend calls it
// when it is created.
DeviceTls applyDeviceTlsSettings();

// One line for a trace.
QByteArray describe(DeviceTls tls);

} // namespace korvid::device
