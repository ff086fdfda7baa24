/*
 * Stores the choice, tells subscribers of real changes only, and converts it to and from text.
 */
#include "data/notification_choice.h"

void NotificationChoice::setNotify(Notify notify) {
    if (notify == _notify) {
        return;
    }
    // Stored before notifying, so a listener that reads notify() sees the new value.
    _notify = notify;
    _notifier.notify();
}

QString NotificationChoice::toText(Notify notify) {
    switch (notify) {
        case Notify::Mentions:
            return QStringLiteral("mentions");
        case Notify::None:
            return QStringLiteral("none");
        case Notify::All:
            break;
    }
    return QStringLiteral("all");
}

// Matches exact case, so "None" reads as All, as does an empty text.
NotificationChoice::Notify NotificationChoice::fromText(const QString& text) {
    if (text == QLatin1String("mentions")) {
        return Notify::Mentions;
    }
    if (text == QLatin1String("none")) {
        return Notify::None;
    }
    return Notify::All;
}
