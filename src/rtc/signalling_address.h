#pragma once

#include <QString>
#include <optional>

// The call server listens on this port of the chat server's host.
inline constexpr int kSignallingPort = 27415;

// The call server's address for a chat server address: "ws://<host>:27415/",
// the host taken from the parsed address (IPv6 literals in brackets, a user
// part left out). None when the chat address names no host.
std::optional<QString> signallingAddress(const QString& chatAddress);
