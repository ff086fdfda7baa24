#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

// One participant of a call test in a process of its own: this client's call
// (varnel_call_probe) or the libwebrtc participant (call-peer/call_peer.js).
// Both report JSON lines ({"event": ...}); this keeps them all.
class CallParticipant {
  public:
    using Predicate = std::function<bool(const QVariantMap& line)>;

    explicit CallParticipant(QString name) : _name(std::move(name)) {}
    ~CallParticipant();
    CallParticipant(const CallParticipant&) = delete;
    CallParticipant& operator=(const CallParticipant&) = delete;

    bool start(const QString& program, const QStringList& arguments);
    // Sends {"do":"leave"}.
    void leave();
    // Sends a line of its own.
    void send(const QByteArray& line);
    qint64 processId() const { return _process ? _process->processId() : 0; }
    // Ends the process at once, as a crash would.
    void kill();
    QString name() const { return _name; }

    // The lines so far with that event, oldest first.
    QList<QVariantMap> lines(const QString& event) const;
    // Waits on the event loop until a line with that event satisfies the
    // predicate (earlier lines count too).
    bool waitFor(const QString& event, const Predicate& predicate, int timeoutMs);
    // Waits until the latest line with that event satisfies the predicate.
    bool waitForLatest(const QString& event, const Predicate& predicate, int timeoutMs);
    // Everything it printed, for failure messages.
    QString transcript() const { return _transcript; }

  private:
    void readLines();

    QString _name;
    std::unique_ptr<QProcess> _process;
    QByteArray _pending;
    QList<QVariantMap> _lines;
    QString _transcript;
};
