#pragma once

#include <QStringList>

#include "data/change_notifier.h"
#include "data/process_singleton.h"

// The names of the users connected to the chat server, in the order they
// were added. Every operation notifies, also when nothing changed.
class UserHandler {
  public:
    static UserHandler& _instance() { return ProcessSingleton<UserHandler>::get(); }

    // Adds the name unless it is listed.
    void addUser(const QString& name);
    // Adds the server's full list as it is, without looking for names
    // already listed.
    void addUsers(const QStringList& names);
    // Removes the first occurrence of the name.
    void removeUser(const QString& name);
    void clearUsers();

    const QStringList& users() const { return _users; }

    // Calls listener after every change, for as long as context lives.
    QMetaObject::Connection subscribe(const QObject* context, ChangeNotifier::Listener listener) {
        return _notifier.subscribe(context, std::move(listener));
    }

  private:
    friend class ProcessSingleton<UserHandler>;
    UserHandler() = default;

    QStringList _users;
    ChangeNotifier _notifier;
};
