#include "net/threaded_web_socket_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <utility>

#include "net/web_socket_client.h"
#include "platform/reply_on_ui_loop.h"

namespace {
// The longest the UI loop spends on received reports before it handles
// other events (painting, timers).
constexpr qint64 kLongestTakeMs = 8;
constexpr int kReportsPerClockRead = 32;
}  // namespace

// The half of the transport on the network thread: it owns the sockets and
// reports to the UI side on the UI loop, which drops reports once the UI
// side is gone (and the UI side stops this thread before it goes). Made on
// the UI thread, then moved.
class WebSocketNetworkSide : public QObject {
  public:
    explicit WebSocketNetworkSide(ThreadedWebSocketTransport* ui) : _ui(ui), _toUi(ui) {}

    void open(quint64 connection, const QUrl& url, const WebSocketTransport::TextPreparer& preparer,
              qint64 maxMessageSize) {
        retire();
        _preparer = preparer;
        auto* client = new WebSocketClient(this);
        if (maxMessageSize > 0) {
            client->setMaxMessageSize(maxMessageSize);
        }
        _client = client;
        _connection = connection;
        connect(client, &WebSocketClient::opened, this, [this] { report(Report::Opened); });
        client->setTextHandler([this](QString&& text) {
            // A prepared message goes on as what was made of it; its text is
            // let go here, on this thread.
            if (std::shared_ptr<PreparedMessage> prepared = _preparer ? _preparer(text) : nullptr) {
                reportFor(_connection, Report::Prepared, {}, {}, std::move(prepared));
            } else {
                reportFor(_connection, Report::Text, text);
            }
        });
        connect(client, &WebSocketClient::binaryReceived, this,
                [this](const QByteArray& bytes) { report(Report::Binary, {}, bytes); });
        connect(client, &WebSocketClient::failed, this,
                [this](const QString& error) { end(Report::Failed, error); });
        connect(client, &WebSocketClient::closed, this,
                [this](const QString& reason) { end(Report::Closed, reason); });
        client->open(url);
    }

    void sendText(quint64 connection, const QString& message) {
        // The client sends only while open.
        if (_client && connection == _connection) {
            _client->sendText(message);
        }
    }

    void close(quint64 connection) {
        if (connection == _connection) {
            retire();
        }
    }

    // Quietly lets the current connection go: its closing handshake (and
    // anything written just before it, such as a disconnect packet) still
    // goes out, then it deletes itself.
    void retire() {
        _connection = 0;
        if (!_client) {
            return;
        }
        WebSocketClient* client = _client;
        _client = nullptr;
        disconnect(client, nullptr, this, nullptr);
        client->setTextHandler({});
        if (client->state() == WebSocketClient::State::Open) {
            // Ends with closed(): the server's answer, or the grace time.
            connect(client, &WebSocketClient::closed, client, &QObject::deleteLater);
            client->close();
        } else {
            client->abort();
            client->deleteLater();
        }
    }

  private:
    using Report = ThreadedWebSocketTransport::Report;
    using TextPreparer = WebSocketTransport::TextPreparer;

    void end(Report what, const QString& reason) {
        const quint64 connection = _connection;
        retire();
        reportFor(connection, what, reason);
    }

    void report(Report what, const QString& text = {}, const QByteArray& bytes = {}) {
        reportFor(_connection, what, text, bytes);
    }

    void reportFor(quint64 connection, Report what, const QString& text,
                   const QByteArray& bytes = {},
                   std::shared_ptr<PreparedMessage> prepared = nullptr) {
        // Reports gather here while this thread handles what it read in one
        // go (all the messages of one read from the socket) and then cross
        // together: one lock and at most one wake-up of the UI loop per read,
        // not per message.
        _batch.push_back({connection, what, text, bytes, std::move(prepared)});
        if (!_handOverPending) {
            _handOverPending = true;
            QMetaObject::invokeMethod(
                this, [this] { handOver(); }, Qt::QueuedConnection);
        }
    }

    void handOver() {
        _handOverPending = false;
        // The UI loop is woken when it had taken everything before: otherwise
        // it is still at work and finds these when it looks again.
        if (_ui->queueReports(_batch)) {
            _toUi.post([ui = _ui] { ui->takeReports(); });
        }
    }

    ThreadedWebSocketTransport* _ui;  // read only on the UI loop
    ReplyOnUiLoop _toUi;
    QPointer<WebSocketClient> _client;
    TextPreparer _preparer;  // the current connection's
    quint64 _connection = 0;
    bool _handOverPending = false;
    std::vector<ThreadedWebSocketTransport::Incoming> _batch;  // not handed over yet
};

ThreadedWebSocketTransport::ThreadedWebSocketTransport(QObject* parent)
    : WebSocketTransport(parent), _side(new WebSocketNetworkSide(this)) {
    _thread.setObjectName(QStringLiteral("WebSocket"));
    _side->moveToThread(&_thread);
    // The side, and the sockets it owns, end with the thread, on it.
    connect(&_thread, &QThread::finished, _side, &QObject::deleteLater);
    // The transports of the process-wide stores live past main(): their
    // threads must not outlive the application object.
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &ThreadedWebSocketTransport::stopThread);
    }
    _thread.start();
}

ThreadedWebSocketTransport::~ThreadedWebSocketTransport() {
    stopThread();
}

void ThreadedWebSocketTransport::stopThread() {
    _connection = 0;
    _thread.quit();
    _thread.wait();
}

void ThreadedWebSocketTransport::open(const QUrl& url) {
    const quint64 connection = ++_lastConnection;
    _connection = connection;
    QMetaObject::invokeMethod(
        _side,
        [side = _side, connection, url, preparer = textPreparer(),
         maxMessageSize = maxMessageSize()] {
            side->open(connection, url, preparer, maxMessageSize);
        },
        Qt::QueuedConnection);
}

void ThreadedWebSocketTransport::close() {
    const quint64 connection = std::exchange(_connection, 0);
    if (connection == 0) {
        return;
    }
    QMetaObject::invokeMethod(
        _side, [side = _side, connection] { side->close(connection); }, Qt::QueuedConnection);
}

void ThreadedWebSocketTransport::sendText(const QString& message) {
    if (_connection == 0) {
        return;
    }
    QMetaObject::invokeMethod(
        _side,
        [side = _side, connection = _connection, message] { side->sendText(connection, message); },
        Qt::QueuedConnection);
}

bool ThreadedWebSocketTransport::queueReports(std::vector<Incoming>& batch) {
    const QMutexLocker lock(&_incomingLock);
    const bool wasEmpty = _incoming.empty();
    if (wasEmpty) {
        _incoming.swap(batch);  // the empty list goes back for the next batch
    } else {
        std::move(batch.begin(), batch.end(), std::back_inserter(_incoming));
        batch.clear();
    }
    return wasEmpty;
}

void ThreadedWebSocketTransport::takeReports() {
    // In order, one at a time: a handler may run an event loop of its own,
    // which takes the next ones (from _taken first, so the order holds). A
    // long flood returns to the event loop now and then, so that the window
    // keeps answering.
    QElapsedTimer taking;
    taking.start();
    for (int handled = 0;; ++handled) {
        if (_nextTaken == _taken.size()) {
            _taken.clear();
            _nextTaken = 0;
            const QMutexLocker lock(&_incomingLock);
            if (_incoming.empty()) {
                return;
            }
            _taken.swap(_incoming);
        }
        // The clock is read every few reports: a report takes microseconds.
        if (handled % kReportsPerClockRead == 0 && taking.elapsed() >= kLongestTakeMs) {
            break;
        }
        Incoming next = std::move(_taken[_nextTaken++]);
        onReport(next);
    }
    QMetaObject::invokeMethod(this, &ThreadedWebSocketTransport::takeReports, Qt::QueuedConnection);
}

void ThreadedWebSocketTransport::onReport(Incoming& incoming) {
    if (incoming.connection == 0 || incoming.connection != _connection) {
        return;  // a connection closed or replaced since
    }
    const QString& text = incoming.text;
    switch (incoming.report) {
        case Report::Opened:
            emit opened();
            break;
        case Report::Failed:
            _connection = 0;
            emit failed(text);
            break;
        case Report::Closed:
            _connection = 0;
            emit closed(text);
            break;
        case Report::Text:
            emit textReceived(text);
            break;
        case Report::Prepared:
            emit preparedReceived(incoming.prepared);
            break;
        case Report::Binary:
            emit binaryReceived(incoming.bytes);
            break;
    }
}
