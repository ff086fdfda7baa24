// What refusing a message over the receive limit costs in memory: a loopback
// server sends a 300 MiB message in 10 MiB fragments, endless 64 KiB
// fragments, and a header announcing 2^62 bytes; the client (with the chat
// connection's limit) must refuse each, and its peak resident memory may grow
// by less than twice the limit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "data/socket_handler.h"
#include "net/web_socket_client.h"
#include "resident_memory.h"

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

// The peak resident memory since the last resetPeak(), in bytes.
qint64 peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return 0;
}

void resetPeak() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly)) {
        clearRefs.write("5");
    }
}

QByteArray header(quint8 firstByte, quint64 length) {
    QByteArray bytes;
    bytes += char(firstByte);
    bytes += char(127);
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes += char((length >> shift) & 0xFF);
    }
    return bytes;
}

// Sends everything until the client hangs up (or the bytes end).
using Sender = std::function<bool(const std::function<bool(const QByteArray&)>& send)>;

// A WebSocket server for one connection, on a plain blocking socket of a
// thread of its own, so it can write as fast as the client reads.
class LoopbackServer {
  public:
    explicit LoopbackServer(Sender sender) : _sender(std::move(sender)) {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(_listener, 1);
        socklen_t size = sizeof address;
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size);
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        _thread.join();
        ::close(_listener);
    }
    quint16 port() const { return _port; }

  private:
    void serve() {
        const int connection = ::accept(_listener, nullptr, nullptr);
        QByteArray request;
        char chunk[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
            if (got <= 0) {
                ::close(connection);
                return;
            }
            request.append(chunk, got);
        }
        QByteArray key;
        for (const QByteArray& line : request.split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:")) {
                key = line.mid(line.indexOf(':') + 1).trimmed();
            }
        }
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        const auto send = [connection](const QByteArray& bytes) {
            qsizetype at = 0;
            while (at < bytes.size()) {
                const ssize_t sent =
                    ::send(connection, bytes.constData() + at, bytes.size() - at, MSG_NOSIGNAL);
                if (sent <= 0) {
                    return false;
                }
                at += sent;
            }
            return true;
        };
        send(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            accept + "\r\n\r\n");
        _sender(send);
        // Waits for the client to end the connection (after its close frame).
        while (::recv(connection, chunk, sizeof chunk, 0) > 0) {
        }
        ::close(connection);
    }

    Sender _sender;
    int _listener = -1;
    quint16 _port = 0;
    std::thread _thread;
};

void measure(const char* name, const Sender& sender) {
    const qint64 limit = SocketHandler::kMaxReceivedMessageBytes;
    resetPeak();
    const qint64 before = residentBytes();
    QString reason;
    {
        LoopbackServer server(sender);
        WebSocketClient client;
        client.setMaxMessageSize(limit);
        client.setClosingGraceMs(200);
        QEventLoop loop;
        QObject::connect(&client, &WebSocketClient::closed, &loop, [&](const QString& why) {
            reason = why;
            loop.quit();
        });
        QObject::connect(&client, &WebSocketClient::failed, &loop, [&](const QString& why) {
            reason = "failed: " + why;
            loop.quit();
        });
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.port())));
        loop.exec();
        // The server ends once the client has let the connection go.
        QTimer::singleShot(400, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const qint64 growth = peakResidentBytes() - before;
    std::printf("%-36s peak RSS growth %7.1f MiB (limit %lld MiB, bound %lld MiB): %s\n", name,
                double(growth) / double(kMiB), static_cast<long long>(limit / kMiB),
                static_cast<long long>(2 * limit / kMiB), qPrintable(reason));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray mebibyte(kMiB, 'x');

    measure("300 MiB message in 10 MiB fragments", [&](const auto& send) {
        for (int i = 0; i < 30; ++i) {
            const quint8 first = (i == 0 ? 0x01 : 0x00) | (i == 29 ? 0x80 : 0x00);
            if (!send(header(first, quint64(10 * kMiB)))) {
                return false;
            }
            for (int j = 0; j < 10; ++j) {
                if (!send(mebibyte)) {
                    return false;
                }
            }
        }
        return true;
    });
    measure("endless 64 KiB fragments", [&](const auto& send) {
        const QByteArray payload = mebibyte.left(64 * 1024);
        if (!send(header(0x01, quint64(payload.size())) + payload)) {
            return false;
        }
        while (send(header(0x00, quint64(payload.size())) + payload)) {
        }
        return false;
    });
    measure("header announcing 2^62 bytes", [&](const auto& send) {
        if (!send(header(0x81, quint64(1) << 62))) {
            return false;
        }
        while (send(mebibyte)) {
        }
        return false;
    });
    return 0;
}
