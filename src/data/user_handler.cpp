/*
 * Edits the user list, then notifies; addUsers appends, so without clearUsers first a fresh full
 * list repeats names.
 */
#include "data/user_handler.h"

void UserHandler::addUser(const QString& name) {
    if (!_users.contains(name)) {
        _users.append(name);
    }
    _notifier.notify();
}

void UserHandler::addUsers(const QStringList& names) {
    _users.append(names);
    _notifier.notify();
}

void UserHandler::removeUser(const QString& name) {
    // A name that addUsers listed twice stays listed once.
    _users.removeOne(name);
    _notifier.notify();
}

void UserHandler::clearUsers() {
    _users.clear();
    _notifier.notify();
}
