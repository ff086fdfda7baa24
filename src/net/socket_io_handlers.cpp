#include "net/socket_io_handlers.h"

#include <QVarLengthArray>
#include <algorithm>

int SocketIoHandlers::add(const QString& event, Handler handler, Reads reads) {
    const int id = _nextId++;
    _byEvent[event].push_back(Entry{id, std::make_shared<Handler>(std::move(handler)), reads});
    return id;
}

bool SocketIoHandlers::readsValues(const QString& event) const {
    const auto found = _byEvent.constFind(event);
    return found != _byEvent.constEnd() &&
           std::any_of(found->begin(), found->end(),
                       [](const Entry& entry) { return entry.reads == Reads::Values; });
}

void SocketIoHandlers::remove(int id) {
    for (auto it = _byEvent.begin(); it != _byEvent.end(); ++it) {
        std::erase_if(it.value(), [id](const Entry& entry) { return entry.id == id; });
    }
}

void SocketIoHandlers::dispatch(const SocketIoEvent& event) const {
    const auto found = _byEvent.constFind(event.name);
    if (found == _byEvent.constEnd()) {
        return;
    }
    // Work on a copy: handlers may change the registry while we walk it.
    // (Most events have one handler: the copy stays off the heap.)
    const QVarLengthArray<Entry, 4> snapshot(found->begin(), found->end());
    for (const Entry& entry : snapshot) {
        const auto current = _byEvent.constFind(event.name);
        if (current == _byEvent.constEnd()) {
            return;
        }
        const bool stillThere = std::any_of(current->begin(), current->end(),
                                            [&](const Entry& e) { return e.id == entry.id; });
        if (stillThere) {
            (*entry.handler)(event);
        }
    }
}
