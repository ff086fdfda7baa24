#include "data/typing_handler.h"

#include "data/chat_handler.h"
#include "data/seams.h"
#include "data/socket_handler.h"

void TypingHandler::userIsTyping(const ChatItem& notice) {
    const QString name = notice.userName;
    if (!SocketHandler::_instance().isOwnName(name) && !_typingUsers.contains(name) &&
        notice.channel == ChatHandler::_instance().currentChannel()) {
        _typingUsers.append(name);
        _notifier.notify();
    }
    // Every notice schedules a removal, also one that listed nobody (this
    // client's own name, a name already listed, another channel): the timer
    // removes the name, whichever notice listed it.
    seams().clock->singleShot(kShownForMs, [name] { _instance().removeUser(name); });
}

void TypingHandler::removeUser(const QString& name) {
    _typingUsers.removeOne(name);
    _notifier.notify();
}
