#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

// Runs tests/support/hostile_server.js, a chat server that misbehaves on
// purpose, on a free loopback port, and keeps every record it prints of the
// wire: what each connection's client sent (frames unmasked, texts decoded,
// close codes) and what the server's scenario sent. Records are the JSON
// objects described at the top of the script, e.g. {"c": 1, "ev": "close",
// "code": 1009, "reason": ""}.
class HostileServer {
  public:
    using Record = QVariantMap;
    using Predicate = std::function<bool(const Record&)>;

    HostileServer() = default;
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    // False if it did not come up.
    bool start();
    // The address a client dials to play that scenario:
    // "http://127.0.0.1:<port>/?scenario=<scenario>".
    QString address(const QString& scenario) const;

    // The records of one connection (0: of all), of one kind (empty: all),
    // oldest first.
    QList<Record> records(int connection = 0, const QString& event = {}) const;
    // Whether a record so far satisfies the predicate.
    bool has(const Predicate& predicate) const;
    // Waits on the event loop until a record satisfies the predicate
    // (earlier ones count too); false on time-out or if the server ended.
    bool waitFor(const Predicate& predicate, int timeoutMs);

    // Matches the records of that kind on that connection (0: any).
    static Predicate event(int connection, const QString& event);

  private:
    void readLines();

    std::unique_ptr<QProcess> _process;
    QByteArray _pending;  // output after the last complete line
    QList<Record> _records;
    quint16 _port = 0;
};
