/*
 * Sends the answer to an acknowledgement request through the given sender, at most once for all
 * copies together.
 */
#include "net/socket_io_ack.h"

#include <utility>

SocketIoAck::SocketIoAck(Sender sender)
    : _state(std::make_shared<State>(State{std::move(sender), false})) {}

void SocketIoAck::operator()(const QVariantList& data) const {
    if (!_state || _state->sent) {
        return;
    }
    // Set before the sender runs, so a call made from within it does nothing.
    _state->sent = true;
    if (_state->sender) {
        _state->sender(data);
    }
}
