/*
 * Subscribes one handler per name and appends what arrives to a single list, from which the
 * queries are answered. Times count from the recorder's construction.
 */
#include "support/event_recorder.h"

#include <QDeadlineTimer>
#include <QTest>

EventRecorder::EventRecorder(SocketIoClient& client, const QStringList& names) {
    _clock.start();
    for (const QString& name : names) {
        // The handler captures the recorder, so no listed event may arrive after it is destroyed.
        client.on(name, [this](const SocketIoEvent& event) {
            _entries.append(Entry{event, _clock.elapsed()});
        });
    }
}

QList<EventRecorder::Entry> EventRecorder::all(const QString& name) const {
    QList<Entry> found;
    for (const Entry& entry : _entries) {
        if (entry.event.name == name) {
            found.append(entry);
        }
    }
    return found;
}

bool EventRecorder::waitFor(const QString& name, int wanted, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    while (count(name) < wanted) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Turns the event loop so that events can arrive; the count is checked before the
        // deadline.
        QTest::qWait(5);
    }
    return true;
}

SocketIoEvent EventRecorder::last(const QString& name) const {
    const QList<Entry> found = all(name);
    // An event that never came yields a default one.
    return found.isEmpty() ? SocketIoEvent{} : found.last().event;
}

QStringList EventRecorder::order() const {
    QStringList names;
    for (const Entry& entry : _entries) {
        names.append(entry.event.name);
    }
    return names;
}
