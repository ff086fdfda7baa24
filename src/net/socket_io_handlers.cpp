#include "net/socket_io_handlers.h"

#include <QVarLengthArray>
#include <algorithm>

int SocketIoHandlers::add(const QString& event, Handler handler, Reads reads) {
    const int id = _nextId++;
    _cached = false;
    _byEvent[event].push_back(Entry{id, std::make_shared<Handler>(std::move(handler)), reads});
    return id;
}

const std::vector<SocketIoHandlers::Entry>* SocketIoHandlers::entriesOf(
    const QString& event) const {
    // The cache holds a reference to the name's text, so the same address
    // means the same, unchanged text.
    if (_cached && event.constData() == _cachedName.constData() &&
        event.size() == _cachedName.size()) {
        return _cachedEntries;
    }
    const auto found = _byEvent.constFind(event);
    _cachedName = event;
    _cachedEntries = found == _byEvent.constEnd() ? nullptr : &found.value();
    _cached = true;
    return _cachedEntries;
}

bool SocketIoHandlers::readsValues(const QString& event) const {
    const std::vector<Entry>* entries = entriesOf(event);
    return entries != nullptr &&
           std::any_of(entries->begin(), entries->end(),
                       [](const Entry& entry) { return entry.reads == Reads::Values; });
}

void SocketIoHandlers::remove(int id) {
    _cached = false;
    for (auto it = _byEvent.begin(); it != _byEvent.end(); ++it) {
        std::erase_if(it.value(), [id](const Entry& entry) { return entry.id == id; });
    }
}

void SocketIoHandlers::dispatch(const SocketIoEvent& event, std::optional<Reads> only) const {
    const std::vector<Entry>* found = entriesOf(event.name);
    if (found == nullptr) {
        return;
    }
    // Work on a copy: handlers may change the registry while we walk it.
    // (Most events have one handler: the copy stays off the heap.)
    const QVarLengthArray<Entry, 4> snapshot(found->begin(), found->end());
    for (const Entry& entry : snapshot) {
        if (only && entry.reads != *only) {
            continue;
        }
        const std::vector<Entry>* current = entriesOf(event.name);
        if (current == nullptr) {
            return;
        }
        const bool stillThere = std::any_of(current->begin(), current->end(),
                                            [&](const Entry& e) { return e.id == entry.id; });
        if (stillThere) {
            (*entry.handler)(event);
        }
    }
}
