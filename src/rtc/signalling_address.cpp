/*
 * Builds the call server's address from the host of the strictly parsed chat address.
 */
#include "rtc/signalling_address.h"

#include <QUrl>

std::optional<QString> signallingAddress(const QString& chatAddress) {
    const QUrl url(chatAddress.trimmed(), QUrl::StrictMode);
    const QString host = url.isValid() ? url.host(QUrl::FullyEncoded) : QString();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    const QString bracketed =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("ws://%1:%2/").arg(bracketed).arg(kSignallingPort);
}
