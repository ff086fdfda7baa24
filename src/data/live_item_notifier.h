#pragma once

#include <QObject>
#include <functional>

class ChatItem;

// Tells listeners of each live item (a message or picture as it is sent, not
// a backlog page) right after it is stored. Subscriptions end with their
// context object, as for ChangeNotifier.
class LiveItemNotifier : public QObject {
    Q_OBJECT
  public:
    using Listener = std::function<void(const ChatItem&)>;

    QMetaObject::Connection subscribe(const QObject* context, Listener listener);
    void notify(const ChatItem& item) { emit arrived(item); }

  signals:
    void arrived(const ChatItem& item);
};
