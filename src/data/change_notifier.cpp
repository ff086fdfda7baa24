#include "data/change_notifier.h"

#include <algorithm>

int ChangeNotifier::subscribe(Listener listener) {
    const int id = _nextId++;
    _listeners.push_back({id, std::make_shared<Listener>(std::move(listener))});
    return id;
}

void ChangeNotifier::unsubscribe(int id) {
    std::erase_if(_listeners, [id](const Entry& entry) { return entry.id == id; });
}

void ChangeNotifier::notify() const {
    // Work on a snapshot: listeners may change the list while we walk it.
    const std::vector<Entry> snapshot = _listeners;
    for (const Entry& entry : snapshot) {
        const bool stillSubscribed =
            std::any_of(_listeners.begin(), _listeners.end(),
                        [&entry](const Entry& current) { return current.id == entry.id; });
        if (stillSubscribed) {
            (*entry.listener)();
        }
    }
}
