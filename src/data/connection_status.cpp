#include "data/connection_status.h"

#include <QUrl>

QString ConnectionStatus::shortAddress(const QString& address) {
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    if (!url.isValid() || url.host().isEmpty()) {
        return address.trimmed();
    }
    // Square brackets keep an IPv6 host apart from its port.
    const QString host = url.host().contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + url.host() + QLatin1Char(']')
                             : url.host();
    return url.port() == -1 ? host : host + QLatin1Char(':') + QString::number(url.port());
}

namespace {

// Whole seconds left, rounded up, so the countdown never shows 0 while it
// still waits.
qint64 secondsLeft(qint64 ms) {
    return ms <= 0 ? 1 : (ms + 999) / 1000;
}

}  // namespace

QString ConnectionStatus::text(qint64 nowMs) const {
    const QString server = shortAddress(serverAddress);
    const QString where =
        server.isEmpty() ? QString() : QStringLiteral(" (") + server + QLatin1Char(')');
    switch (phase) {
        case Phase::Connected:
            return confirmedName.isEmpty()
                       ? QStringLiteral("Connected to %1").arg(server)
                       : QStringLiteral("Connected to %1 as %2").arg(server, confirmedName);
        case Phase::Connecting:
            return QStringLiteral("Connecting…") + where;
        case Phase::Retrying:
            return QStringLiteral("Offline — retrying in %1 s")
                       .arg(secondsLeft(nextAttemptAtMs - nowMs)) +
                   where;
        case Phase::NotConnected:
            break;
    }
    return server.isEmpty() ? QStringLiteral("No server chosen")
                            : QStringLiteral("Not connected") + where;
}

qint64 ConnectionStatus::msUntilTextChanges(qint64 nowMs) const {
    if (phase != Phase::Retrying) {
        return 0;
    }
    const qint64 left = nextAttemptAtMs - nowMs;
    if (left <= 1000) {
        return 0;  // "1 s" until the attempt, which changes the phase
    }
    // The next whole second: when 4001 ms are left, 1 ms later it reads "4 s".
    const qint64 intoSecond = left % 1000;
    return intoSecond == 0 ? 1000 : intoSecond;
}
