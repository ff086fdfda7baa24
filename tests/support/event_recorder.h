#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QStringList>

#include "net/socket_io_client.h"

// Records the events a SocketIoClient raises or receives, with the time each
// arrived, so tests can wait for them and look at their order.
class EventRecorder {
  public:
    struct Entry {
        SocketIoEvent event;
        qint64 atMs;
    };

    EventRecorder(SocketIoClient& client, const QStringList& names);

    QList<Entry> all(const QString& name) const;
    int count(const QString& name) const { return static_cast<int>(all(name).size()); }
    // Waits on the event loop until `name` has arrived `count` times.
    bool waitFor(const QString& name, int count = 1, int timeoutMs = 10000) const;
    SocketIoEvent last(const QString& name) const;
    // Names in arrival order.
    QStringList order() const;
    qint64 nowMs() const { return _clock.elapsed(); }

  private:
    QList<Entry> _entries;
    QElapsedTimer _clock;
};
