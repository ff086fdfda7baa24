#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>

// Runs tests/support/js_peer.js, a second chat participant on the JavaScript
// socket.io 2 client, and keeps every event it reports. Commands are the
// peer's JSON lines as maps, e.g. send({{"do", "message"}, {"channel", "Default"},
// {"text", "hi"}}). Binary data in received arguments becomes QByteArray.
class JsPeerProcess {
  public:
    struct Event {
        QString name;
        QVariantList args;
    };
    using Predicate = std::function<bool(const QVariantList& args)>;

    JsPeerProcess() = default;
    ~JsPeerProcess();
    JsPeerProcess(const JsPeerProcess&) = delete;
    JsPeerProcess& operator=(const JsPeerProcess&) = delete;

    // Starts the peer against the server and waits for its connection.
    bool start(const QString& serverAddress, int timeoutMs = 10000);
    void send(const QVariantMap& command);

    // The events received so far with that name (all of them for an empty
    // name), oldest first.
    QList<Event> events(const QString& name = {}) const;
    // Waits on the event loop until an event with that name whose arguments
    // satisfy the predicate has arrived (earlier ones count too).
    bool waitFor(const QString& name, const Predicate& predicate = {}, int timeoutMs = 10000);

    // Leaves the server and waits for the program to end.
    void close();

  private:
    void readLines();
    bool has(const QString& name, const Predicate& predicate) const;

    std::unique_ptr<QProcess> _process;
    QByteArray _pending;  // output after the last complete line
    QList<Event> _events;
};
