#pragma once

// Socket plumbing of the message bus, shared by MessageBus and the tests that speak to a window
// at the socket level. Programs use MessageBus.h.

#include "WindowMessages.h"

#include <QByteArray>
#include <QString>

namespace korvid::bus {

// <runtime folder>/windows/, private to the user; empty with *error when it cannot be had.
QString windowsFolder(QString* error = nullptr);

// A window's socket file is named "<handle as 16 hex digits>-<identity>". The identity is the
// class and the title, each percent-encoded (only A-Z a-z 0-9 _ . kept) and joined by '-', or
// "#" and 32 hex digits of their SHA-256 when that would be longer than 60 characters.
QByteArray identity(const QString& className, const QString& title);
QByteArray socketName(WindowHandle handle, const QString& className, const QString& title);
// The handle at the start of a socket file name (or of one still being set up, "<hex>.new"),
// 0 when the name is not one.
WindowHandle handleOfName(const QByteArray& name);
QByteArray hexHandle(WindowHandle handle);

// A non-blocking, close-on-exec stream socket connected to `path`; -1 with *err = errno.
int connectTo(const QByteArray& path, int* err);
// A non-blocking, close-on-exec socket listening at `path`; -1 with *error.
int listenAt(const QByteArray& path, QString* error);
// The uid of the process at the other end of a connected socket, or -1.
long peerUid(int fd);

} // namespace korvid::bus
