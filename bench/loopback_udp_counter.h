#pragma once

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <memory>

// Counts every UDP datagram that crosses loopback, by its source and
// destination port, from a packet socket (which needs CAP_NET_RAW: the root
// of a network namespace of one's own has it). Counting on the interface sees
// what the kernel really sent (SRTP, RTCP, STUN, DTLS and the IP and UDP
// headers), whatever the WebRTC stack says about itself, and the same way for
// every process, ours and libwebrtc's.
class LoopbackUdpCounter {
  public:
    struct Flow {
        qint64 packets = 0;
        qint64 ipBytes = 0;  // IP packets, headers included
    };

    LoopbackUdpCounter() {
        _socket = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (_socket < 0) {
            return;
        }
        const int bufferBytes = 16 << 20;  // a burst of a few seconds of calls
        ::setsockopt(_socket, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes);
        ::setsockopt(_socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        if (address.sll_ifindex == 0 ||
            ::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(_socket);
            _socket = -1;
            return;
        }
        _notifier = std::make_unique<QSocketNotifier>(_socket, QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    ~LoopbackUdpCounter() {
        _notifier.reset();
        if (_socket >= 0) {
            ::close(_socket);
        }
    }
    LoopbackUdpCounter(const LoopbackUdpCounter&) = delete;
    LoopbackUdpCounter& operator=(const LoopbackUdpCounter&) = delete;

    bool isOpen() const { return _socket >= 0; }

    // Forgets what was counted so far (the start of a window).
    void reset() {
        drain();
        _flows.clear();
        dropped();  // the kernel's count restarts at each reading
    }
    // What crossed since reset(), by (source port << 16 | destination port).
    const QHash<quint32, Flow>& flows() {
        drain();
        return _flows;
    }
    // Packets the kernel dropped since the last call because the counter
    // did not read them in time (then the figures are too low).
    qint64 dropped() {
        tpacket_stats stats{};
        socklen_t length = sizeof stats;
        if (_socket < 0 ||
            ::getsockopt(_socket, SOL_PACKET, PACKET_STATISTICS, &stats, &length) != 0) {
            return 0;
        }
        return stats.tp_drops;
    }

    // The UDP ports that a process has sockets bound to now (from the socket
    // inodes of its descriptors and this namespace's UDP tables).
    static QSet<quint16> udpPortsOf(qint64 pid) {
        QSet<QByteArray> inodes;
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString& entry : descriptors.entryList(QDir::NoDotAndDotDot | QDir::System)) {
            const QString target = QFile::symLinkTarget(descriptors.filePath(entry));
            const qsizetype open = target.indexOf(QLatin1String("socket:["));
            if (open >= 0) {
                inodes.insert(target.mid(open + 8).chopped(1).toLatin1());
            }
        }
        QSet<quint16> ports;
        for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
            QFile file(QString::fromLatin1(table));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            file.readLine();  // the heading
            while (!file.atEnd()) {
                const QList<QByteArray> fields = file.readLine().simplified().split(' ');
                // sl local_address rem_address st tx_queue:rx_queue tr:tm retrnsmt uid
                // timeout inode
                if (fields.size() > 9 && inodes.contains(fields[9])) {
                    const QByteArray local = fields[1];
                    ports.insert(static_cast<quint16>(
                        local.mid(local.lastIndexOf(':') + 1).toUInt(nullptr, 16)));
                }
            }
        }
        return ports;
    }

  private:
    void drain() {
        if (_socket < 0) {
            return;
        }
        unsigned char header[64];  // enough for the IP and UDP headers
        for (;;) {
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t length = ::recvfrom(_socket, header, sizeof header, MSG_TRUNC,
                                              reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (length < 0) {
                return;
            }
            // Loopback shows each packet twice, leaving and arriving: count it leaving.
            if (from.sll_pkttype != PACKET_OUTGOING) {
                continue;
            }
            const size_t seen = std::min(static_cast<size_t>(length), sizeof header);
            size_t udp = 0;
            if (seen >= 20 && (header[0] >> 4) == 4 && header[9] == IPPROTO_UDP) {
                udp = static_cast<size_t>(header[0] & 0x0f) * 4;
            } else if (seen >= 40 && (header[0] >> 4) == 6 && header[6] == IPPROTO_UDP) {
                udp = 40;
            } else {
                continue;
            }
            if (seen < udp + 4) {
                continue;
            }
            const quint32 key = static_cast<quint32>(header[udp]) << 24 |
                                static_cast<quint32>(header[udp + 1]) << 16 |
                                static_cast<quint32>(header[udp + 2]) << 8 | header[udp + 3];
            Flow& flow = _flows[key];
            ++flow.packets;
            flow.ipBytes += length;
        }
    }

    int _socket = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
    QHash<quint32, Flow> _flows;
};
