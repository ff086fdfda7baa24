/*
 * Records what the client does with its socket and feeds it the server's opening packet.
 */
#include "support/fake_web_socket_transport.h"

void FakeWebSocketTransport::open(const QUrl& url) {
    opens.append(url);
    isOpen = true;
}

void FakeWebSocketTransport::close() {
    // Closing a transport that is not open adds nothing to the count.
    if (isOpen) {
        ++closes;
    }
    isOpen = false;
}

void FakeWebSocketTransport::sendText(const QString& message) {
    sent.append(message);
}

void FakeWebSocketTransport::handshake(int pingIntervalMs, int pingTimeoutMs) {
    // The client must see the connection open before the packet.
    acceptOpen();
    serverText(QStringLiteral(R"(0{"sid":"fake","upgrades":[],"pingInterval":%1,"pingTimeout":%2})")
                   .arg(pingIntervalMs)
                   .arg(pingTimeoutMs));
}
