#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "net/socket_io_event.h"

// Event handlers by event name, called in the order they were added. A
// handler may add or remove handlers (itself included) while being called:
// a removed handler is not called any more, an added one only from the next
// event on.
class SocketIoHandlers {
  public:
    using Handler = std::function<void(const SocketIoEvent&)>;
    // What a handler reads: the arguments as values (args), as the JSON
    // text they arrived in (argText), or what a preparer made of that text
    // (prepared; argText when it made nothing).
    enum class Reads { Values, JsonText, Prepared };

    // Returns an id for remove().
    int add(const QString& event, Handler handler, Reads reads = Reads::Values);
    void remove(int id);
    // To every handler of the event, or only to those that read the given way.
    void dispatch(const SocketIoEvent& event, std::optional<Reads> only = std::nullopt) const;
    // Whether any handler of the event reads values.
    bool readsValues(const QString& event) const;

  private:
    struct Entry {
        int id;
        std::shared_ptr<Handler> handler;
        Reads reads;
    };
    // The handlers of the event, or null. Floods repeat one event whose name
    // is the very string looked up before: that costs no hashing.
    const std::vector<Entry>* entriesOf(const QString& event) const;

    QHash<QString, std::vector<Entry>> _byEvent;
    int _nextId = 1;
    // The last lookup; forgotten whenever the registry changes.
    mutable QString _cachedName;
    mutable const std::vector<Entry>* _cachedEntries = nullptr;
    mutable bool _cached = false;
};
