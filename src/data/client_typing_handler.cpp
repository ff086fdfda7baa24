#include "data/client_typing_handler.h"

#include "data/socket_handler.h"
#include "platform/seams.h"

ClientTypingHandler::ClientTypingHandler()
    : _clock(seams().clock), _stopwatchStartMs(_clock->nowMs()) {}

void ClientTypingHandler::thisClientTyping() {
    const qint64 now = _clock->nowMs();
    if (now - _stopwatchStartMs > kQuietMs) {
        SocketHandler::_instance().sendTypingPing();
        _stopwatchStartMs = now;
    }
}
