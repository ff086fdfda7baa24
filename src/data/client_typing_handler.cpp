/*
 * Throttles typing notices by the time since the last one sent; edits in between do not restart
 * the wait.
 */
#include "data/client_typing_handler.h"

#include "data/seams.h"
#include "data/socket_handler.h"

ClientTypingHandler::ClientTypingHandler()
    : _clock(seams().clock), _stopwatchStartMs(_clock->nowMs()) {}

void ClientTypingHandler::thisClientTyping() {
    const qint64 now = _clock->nowMs();
    if (now - _stopwatchStartMs > kQuietMs) {
        SocketHandler::_instance().sendTypingPing();
        _stopwatchStartMs = now;
    }
}
