/*
 * Takes a typed address apart with QUrl and puts the pieces together again as WebSocket address
 * text, which the second function parses strictly into a QUrl.
 */
#include "net/socket_io_url.h"

QString socketIoWebSocketAddress(const QString& address) {
    const QUrl url(address.trimmed());
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QLatin1String("https") || scheme == QLatin1String("wss");
    const int defaultPort = secure ? 443 : 80;
    const int port = url.port(defaultPort);

    const QString host = url.host(QUrl::FullyEncoded);
    QString result = secure ? QStringLiteral("wss://") : QStringLiteral("ws://");
    result += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    // Port 443 is left out under https but written as ":443" under http.
    if (port != defaultPort) {
        result += QLatin1Char(':') + QString::number(port);
    }
    result += QStringLiteral("/socket.io/?");
    const QString query = url.query(QUrl::FullyEncoded);
    // A typed path is not carried over. A query "a=1" gives "?a=1&EIO=3&transport=websocket".
    if (!query.isEmpty()) {
        result += query + QLatin1Char('&');
    }
    result += QStringLiteral("EIO=3&transport=websocket");
    return result;
}

QUrl socketIoWebSocketUrl(const QString& address) {
    const QString text = socketIoWebSocketAddress(address);
    return text.isEmpty() ? QUrl() : QUrl(text, QUrl::StrictMode);
}
