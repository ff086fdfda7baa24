#pragma once

#include <functional>
#include <memory>

#include <QtGlobal>

#include "platform/clock.h"

// Settings of a SocketIoClient. The defaults are those of the reference
// Socket.IO client; tests shorten the times.
struct SocketIoOptions {
    bool reconnection = true;
    int reconnectionDelayMs = 1000;
    int reconnectionDelayMaxMs = 5000;
    double randomizationFactor = 0.5;
    // Time one attempt may take from opening to the server's connect packet.
    int timeoutMs = 20000;
    // Random source for the back-off, in [0, 1); empty means a real one.
    std::function<double()> random;
    // The clock of every timer of the connection (heartbeat, attempt
    // time-out, reconnection delay); empty means the system clock. Tests
    // drive a fake one instead of sleeping.
    std::shared_ptr<Clock> clock;
    // The largest message taken from the server (see
    // WebSocketTransport::setMaxMessageSize); 0 leaves the transport's own.
    qint64 maxMessageBytes = 0;
};
