/*
 * Live chat items enter through _onLiveItem, which drops those that need no attention, alerts the
 * window once per absence and folds the rest into one group per channel. _send hands a group's
 * newest text to the notifier, whose answer stores the id and sends again if more text came
 * meanwhile. A click takes the way back in _onActivated, from id to channel, through a map that
 * outlives the groups. eventFilter ends an absence by clearing the groups and the alert flag.
 */
#include "ui/message_attention.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "data/chat_handler.h"
#include "data/chat_item.h"
#include "data/mention.h"
#include "data/socket_handler.h"
#include "platform/desktop_notifier.h"

namespace {

// Clicks on notifications older than this many are not followed any more.
constexpr std::size_t kRememberedNotifications = 256;

}  // namespace

MessageAttention::MessageAttention(QWidget& window, std::shared_ptr<DesktopNotifier> notifier)
    : QObject(&window), _window(&window), _notifier(std::move(notifier)) {
    window.installEventFilter(this);
    ChatHandler::_instance().subscribeLive(this,
                                           [this](const ChatItem& item) { _onLiveItem(item); });
    if (_notifier) {
        _notifier->onActivated(this, [this](quint32 id) { _onActivated(id); });
    }
}

QString MessageAttention::summaryFor(const ChatItem& item) {
    // Both values go in with one arg call, so a user name that itself contains "%2" is not filled
    // in again.
    return tr("%1 in #%2").arg(item.userName, item.channel);
}

QString MessageAttention::bodyFor(const ChatItem& item, int messagesInGroup) {
    QString body = item.type == ChatItem::kImage ? tr("sent a picture")
                                                 : item.content.toString().left(kBodyLength);
    if (messagesInGroup > 1) {
        body += QLatin1Char('\n') + tr("(%1 new messages)").arg(messagesInGroup);
    }
    return body;
}

bool MessageAttention::wantsAttention(const ChatItem& item, const QString& me,
                                      NotificationChoice::Notify choice) {
    if (item.userName == me || item.itemIndex == ChatItem::kLocalIndex ||
        (item.type != ChatItem::kText && item.type != ChatItem::kImage)) {
        return false;
    }
    switch (choice) {
        case NotificationChoice::Notify::All:
            return true;
        case NotificationChoice::Notify::Mentions:
            // A picture never counts as a mention: its content is not searched for the name.
            return item.type == ChatItem::kText && namesUser(item.content.toString(), me);
        case NotificationChoice::Notify::None:
            break;
    }
    return false;
}

bool MessageAttention::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::ActivationChange &&
        _window->isActiveWindow()) {
        // Back in the window: what it shows is seen; the next absence starts
        // new notifications.
        _groups.clear();
        _alerted = false;
    }
    return QObject::eventFilter(watched, event);
}

void MessageAttention::_onLiveItem(const ChatItem& item) {
    if (!_window || _window->isActiveWindow() ||
        !wantsAttention(item, SocketHandler::_instance().username,
                        NotificationChoice::_instance().notify())) {
        return;
    }
    if (!_alerted) {
        _alerted = true;  // once per absence: a flood must not call the desktop per message
        QApplication::alert(_window);
    }
    if (!_notifier) {
        return;
    }
    Group& group = _groups[item.channel];
    ++group.messages;
    group.summary = summaryFor(item);
    group.body = bodyFor(item, group.messages);
    group.waiting = true;
    // While a call is out, the text only waits in the group. If five messages arrive during the
    // first call, its answer triggers one more call, with the newest text and "(6 new messages)".
    if (!group.asking) {
        _send(item.channel);
    }
}

void MessageAttention::_send(const QString& channel) {
    Group& group = _groups[channel];
    group.asking = true;
    group.waiting = false;
    _notifier->notify(group.id, group.summary, group.body, this, [this, channel](quint32 id) {
        // An id of 0 is not recorded and leaves the group's earlier id in place, but asking is
        // still reset below, so later messages can be sent.
        if (id != 0) {
            _channelOf[id] = channel;
            if (_channelOf.size() > kRememberedNotifications) {
                _channelOf.erase(_channelOf.begin());
            }
        }
        // The group is looked up again by name because eventFilter may have cleared _groups since
        // the call, which would leave the outer reference dangling.
        const auto found = _groups.find(channel);
        if (found == _groups.end()) {
            return;  // the window was active meanwhile
        }
        Group& answered = found->second;
        answered.asking = false;
        if (id != 0) {
            answered.id = id;
        }
        if (answered.waiting) {
            _send(channel);
        }
    });
}

void MessageAttention::_onActivated(quint32 id) {
    const auto found = _channelOf.find(id);
    if (found == _channelOf.end() || !_window) {
        return;
    }
    ChatHandler::_instance().changeChannel(found->second);
    if (_window->isMinimized()) {
        _window->showNormal();
    }
    _window->raise();
    _window->activateWindow();
}
