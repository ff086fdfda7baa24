/*
 * Sends notifications over the session bus and turns clicks on them into callbacks. The first
 * notify or onActivated subscribes to ActionInvoked and asks what the server can do; that answer
 * decides how later bodies are written. The id handed to shown is the one ActionInvoked carries
 * back to the listeners.
 */
#include "platform/dbus_desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

// Notification ids are the service's, and only the "default" action (a
// click on the bubble itself) is asked for.
const QString kDefaultAction = QStringLiteral("default");

QDBusMessage serviceCall(const QString& method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(DBusDesktopNotifier::kService),
                                          QString::fromLatin1(DBusDesktopNotifier::kPath),
                                          QString::fromLatin1(DBusDesktopNotifier::kInterface),
                                          method);
}

}  // namespace

DBusDesktopNotifier::DBusDesktopNotifier(QObject* parent) : QObject(parent) {}

void DBusDesktopNotifier::_askCapabilities() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The slot is given as text, so a changed name or parameter type in _actionInvoked shows only
    // at run time, as a failed subscription. _connected then stays false and the next notify or
    // onActivated tries again.
    _connected = bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                             QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"), this,
                             SLOT(_actionInvoked(quint32, QString)));
    auto* watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(serviceCall(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QStringList> reply = *call;
                _bodyMarkup = !reply.isError() && reply.value().contains("body-markup");
                call->deleteLater();
            });
}

void DBusDesktopNotifier::notify(quint32 replacesId, const QString& summary, const QString& body,
                                 const QObject* context, Shown shown) {
    if (!_connected) {
        _askCapabilities();
    }
    QDBusMessage call = serviceCall(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("varnel-hux"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // Escaping turns "a & b" into "a &amp; b". The notify that asks for the capabilities still
    // escapes, as their answer can only arrive through the event loop.
    const QString shownBody = _bodyMarkup.value_or(true) ? body.toHtmlEscaped() : body;
    // The Qt types form the D-Bus signature, so their order and integer widths must match Notify.
    // Actions are pairs of key and label; -1 leaves the display time to the server.
    call << QStringLiteral("Varnel Hux") << replacesId << QStringLiteral("varnel-hux") << summary
         << shownBody << QStringList{kDefaultAction, tr("Open")} << hints << qint32(-1);
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // The receiver is this notifier, not context, so only the guard drops an answer whose context
    // is gone.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [guard = QPointer<const QObject>(context),
             shown = std::move(shown)](QDBusPendingCallWatcher* answer) {
                const QDBusPendingReply<quint32> reply = *answer;
                answer->deleteLater();
                if (guard && shown) {
                    shown(reply.isError() ? 0 : reply.value());
                }
            });
}

void DBusDesktopNotifier::onActivated(const QObject* context, Activated activated) {
    if (!_connected) {
        _askCapabilities();
    }
    _listeners.push_back({context, std::move(activated)});
}

void DBusDesktopNotifier::_actionInvoked(quint32 id, const QString& action) {
    if (action != kDefaultAction) {
        return;
    }
    std::erase_if(_listeners, [](const Listener& listener) { return !listener.context; });
    // The loop runs on a copy, because a callback may call onActivated and so reallocate
    // _listeners.
    const std::vector<Listener> listeners = _listeners;
    for (const Listener& listener : listeners) {
        // An earlier callback may have destroyed this context since the sweep above.
        if (listener.context) {
            listener.activated(id);
        }
    }
}
