#pragma once

#include <QStringList>

#include "data/change_notifier.h"
#include "data/chat_item.h"
#include "data/process_singleton.h"

// The users typing in the current channel, in the order they started. Each
// typing notice is shown for 3 seconds: every notice starts its own timer,
// which is never cancelled, and removes the name when it fires.
class TypingHandler {
  public:
    static constexpr int kShownForMs = 3000;

    static TypingHandler& _instance() { return ProcessSingleton<TypingHandler>::get(); }

    // A typing notice of another client.
    void userIsTyping(const ChatItem& notice);
    // Removes the first occurrence of the name; notifies in any case.
    void removeUser(const QString& name);

    const QStringList& typingUsers() const { return _typingUsers; }

    // Calls listener after every change, for as long as context lives.
    QMetaObject::Connection subscribe(const QObject* context, ChangeNotifier::Listener listener) {
        return _notifier.subscribe(context, std::move(listener));
    }

  private:
    friend class ProcessSingleton<TypingHandler>;
    TypingHandler() = default;

    QStringList _typingUsers;
    ChangeNotifier _notifier;
};
