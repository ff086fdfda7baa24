/*
 * Turns the connection status into display text, both when SocketHandler reports a change and when
 * the timer fires; changed() is emitted only if the text or details differ.
 */
#include "ui/connection_line_state.h"

#include "data/seams.h"
#include "data/socket_handler.h"
#include "platform/clock.h"

ConnectionLineState::ConnectionLineState(QObject* parent)
    : QObject(parent), _tick(seams().clock->makeTimer([this] { _refresh(); })) {
    SocketHandler::_instance().subscribeConnection(this, [this] { _refresh(); });
    _refresh();
}

// Defined here because the header only forward-declares ClockTimer, which unique_ptr must see in
// full to delete.
ConnectionLineState::~ConnectionLineState() = default;

void ConnectionLineState::_refresh() {
    const ConnectionStatus status = SocketHandler::_instance().connectionStatus();
    const qint64 now = seams().clock->nowMs();
    const QString text = status.text(now);
    const QString details =
        status.serverAddress.isEmpty()
            ? text
            : tr("Server: %1").arg(status.serverAddress) + QLatin1Char('\n') + text;
    // Each refresh sets the timer anew, so a countdown continues only while another text change is
    // due.
    if (const qint64 wait = status.msUntilTextChanges(now); wait > 0) {
        _tick->start(wait);
    } else {
        _tick->stop();
    }
    if (text != _text || details != _details) {
        _text = text;
        _details = details;
        emit changed();
    }
}
