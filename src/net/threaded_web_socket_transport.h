#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <memory>
#include <vector>

#include "net/web_socket_transport.h"

class WebSocketNetworkSide;

// WebSocketTransport over WebSocketClient, on a network thread of its own: a picture's packet runs
// to tens of megabytes, and turning it into a masked UTF-8 frame would otherwise stall the window
// for tens of milliseconds. Texts cross between the threads without being copied.
//
// Every open() uses a fresh WebSocketClient and a new connection number, so late
// signals of an earlier connection never reach the new one.
class ThreadedWebSocketTransport final : public WebSocketTransport {
    Q_OBJECT
  public:
    explicit ThreadedWebSocketTransport(QObject* parent = nullptr);
    ~ThreadedWebSocketTransport() override;

    void open(const QUrl& url) override;
    void close() override;
    void sendText(const QString& message) override;

  private:
    friend class WebSocketNetworkSide;
    // What the network side reports, for the connection with that number.
    enum class Report { Opened, Failed, Closed, Text, Prepared, Binary };
    struct Incoming {
        quint64 connection = 0;
        Report report = Report::Text;
        QString text;
        QByteArray bytes;
        std::shared_ptr<PreparedMessage> prepared;  // what the preparer made of a text
    };
    // On the network thread: appends its batch (leaving it empty); true when
    // nothing was waiting, so the UI loop must be woken to take it.
    bool queueReports(std::vector<Incoming>& batch);
    // On the UI loop.
    void takeReports();
    void onReport(Incoming& incoming);
    void stopThread();

    QMutex _incomingLock;
    // Reports not taken yet, oldest first. The two lists trade places at
    // every take, so a flood reuses their room instead of allocating (and
    // freeing on the other thread) for every message.
    std::vector<Incoming> _incoming;
    // Reports taken from _incoming in one go and not handled yet (UI thread
    // only): a flood locks once per batch instead of once per message.
    std::vector<Incoming> _taken;
    std::size_t _nextTaken = 0;

    QThread _thread;
    WebSocketNetworkSide* _side;  // lives on _thread and ends with it
    quint64 _connection = 0;      // the current one; 0 when there is none
    quint64 _lastConnection = 0;
};
