#pragma once

#include <QString>
#include <QUrl>

// The WebSocket address of a Socket.IO server given the address a user typed:
// "wss" for https/wss, else "ws"; the host (bracketed when it holds ":");
// the port unless it is the scheme's default; the path "/socket.io/"; the
// address's own query, then EIO=3 and transport=websocket.
//
// Returns an empty string when the address names no host.
QString socketIoWebSocketAddress(const QString& address);

// The same address as a QUrl; invalid when the address names no host.
QUrl socketIoWebSocketUrl(const QString& address);
