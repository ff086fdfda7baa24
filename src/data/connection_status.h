#pragma once

#include <QString>

// The chat connection as the user sees it: where to, in which state, and
// under which name the server confirmed this user.
struct ConnectionStatus {
    enum class Phase {
        NotConnected,  // no server chosen, or left (closed, sent away)
        Connecting,    // an attempt is under way
        Connected,
        Retrying,  // the server could not be reached; the next attempt waits
    };

    Phase phase = Phase::NotConnected;
    QString serverAddress;       // as set, e.g. "http://127.0.0.1:3000/"
    QString confirmedName;       // empty until the server confirms one
    qint64 nextAttemptAtMs = 0;  // Retrying: when, on the client's clock

    // The address as a person writes it: host and port, without the scheme
    // and the path ("127.0.0.1:3000"); the text itself when it is no address.
    static QString shortAddress(const QString& address);

    // One line: "Connected to 127.0.0.1:3000 as ann", "Connecting…
    // (127.0.0.1:3000)", "Offline — retrying in 4 s (127.0.0.1:3000)", ...
    QString text(qint64 nowMs) const;
    // Milliseconds until text() changes by itself (the countdown's next
    // second); 0 when it only changes with the connection.
    qint64 msUntilTextChanges(qint64 nowMs) const;
};
