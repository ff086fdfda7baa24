// How far the call's full mesh goes: a call grown from 2 to 8 participants
// (this client's call, each in a varnel_call_probe process with a tone of its
// own for a microphone), and at each size, over a steady window, every
// client's CPU and what it sends and receives. Run inside a network namespace
// with only loopback (the counter reads loopback with a packet socket, which
// the namespace's root may open):
//
//   tests/support/in_loopback_namespace.sh build/bench/bench_call_mesh
//       [sizes, e.g. 2 4 8] [--window-s 10] [--libwebrtc K] [--detail]
//
// --libwebrtc K makes the 2nd to (K+1)th participants libwebrtc peers
// (call-peer/call_peer.js); their figures get rows of their own. --detail
// adds, at each size, what each participant sent to each other one.
//
// CPU: user + system time from /proc/<pid>/stat over the window, in % of one
// core. Traffic: every UDP datagram on loopback, counted leaving, by port
// (LoopbackUdpCounter), given to the process that holds the port; "up" is
// what a process sends to ports of other processes (its own ear, a UDP socket
// in the probe, is left out), IP and UDP headers included, as an uplink
// carries it. Each size is checked to be a working call: everyone hears every
// other participant's tone before the window, and "heard" is the share of
// half-seconds of the window in which the worst pair was heard.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "loopback_udp_counter.h"
#include "support/call_participant.h"
#include "support/node_server.h"
#include "support/process_cpu.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kLargest = 8;
constexpr int kHearsEveryMs = 500;  // both kinds of participant report that often

struct Member {
    std::unique_ptr<CallParticipant> process;
    int tone = 0;
    bool libwebrtc = false;
};

// 200 Hz apart: the probe's ear tells tones apart in datagrams of ~10 ms.
int toneOf(int index) {
    return 400 + 200 * index;
}

// Whether a "hears" line is of that tone (libwebrtc's estimate of the
// dominant frequency is only near it).
bool isTone(const QVariantMap& line, int tone) {
    return std::abs(line.value("frequency").toDouble() - tone) < 50;
}

// How many "hears" lines of `tone` came after the first `from` of them all.
int heardSince(const Member& member, int tone, qsizetype from) {
    const QList<QVariantMap> heard = member.process->lines("hears");
    int count = 0;
    for (qsizetype i = from; i < heard.size(); ++i) {
        count += isTone(heard[i], tone) ? 1 : 0;
    }
    return count;
}

bool join(std::vector<Member>& call, const NodeServer& server, bool libwebrtc) {
    const int index = static_cast<int>(call.size());
    Member member;
    member.tone = toneOf(index);
    member.libwebrtc = libwebrtc;
    member.process = std::make_unique<CallParticipant>(
        QStringLiteral("%1%2").arg(libwebrtc ? "w" : "p").arg(index));
    if (libwebrtc) {
        member.process->start(
            "node", {VARNEL_CALL_PEER_SCRIPT, "--server", "ws://127.0.0.1:27415/", "--frequency",
                     QString::number(member.tone), "--name", member.process->name()});
    } else {
        QStringList others;
        for (int i = 0; i < kLargest; ++i) {
            if (i != index) {
                others.append(QString::number(toneOf(i)));
            }
        }
        member.process->start(
            VARNEL_CALL_PROBE,
            {"--chat", server.address(), "--frequency", QString::number(member.tone), "--expect",
             others.join(','), "--name", member.process->name()});
    }
    const bool named = member.process->waitFor(
        "joined", [](const QVariantMap& line) { return line.value("id").toLongLong() > 0; },
        kWaitMs);
    if (!named) {
        std::printf("%s did not join:\n%s\n", qPrintable(member.process->name()),
                    qPrintable(member.process->transcript()));
        return false;
    }
    call.push_back(std::move(member));
    return true;
}

// Waits until every participant hears every other one after this moment.
bool everyoneHearsEveryone(const std::vector<Member>& call) {
    std::vector<qsizetype> marks;
    for (const Member& member : call) {
        marks.push_back(member.process->lines("hears").size());
    }
    const auto allHeard = [&] {
        for (size_t listener = 0; listener < call.size(); ++listener) {
            for (size_t speaker = 0; speaker < call.size(); ++speaker) {
                if (speaker != listener &&
                    heardSince(call[listener], call[speaker].tone, marks[listener]) == 0) {
                    return false;
                }
            }
        }
        return true;
    };
    if (QTest::qWaitFor(allHeard, kWaitMs)) {
        return true;
    }
    for (size_t listener = 0; listener < call.size(); ++listener) {
        for (size_t speaker = 0; speaker < call.size(); ++speaker) {
            if (speaker != listener &&
                heardSince(call[listener], call[speaker].tone, marks[listener]) == 0) {
                std::printf("%s does not hear %s\n", qPrintable(call[listener].process->name()),
                            qPrintable(call[speaker].process->name()));
            }
        }
    }
    return false;
}

struct Figures {
    double cpuPercent = NAN;
    double upKbits = 0;
    double downKbits = 0;
};

struct Window {
    std::vector<Figures> perMember;
    // kbit/s from one participant to another ("unknown" last: ports of no participant).
    std::vector<std::vector<double>> between;
    double worstHeard = 1;  // share of half-seconds in which the worst pair was heard
    qint64 dropped = 0;
};

Window measure(const std::vector<Member>& call, LoopbackUdpCounter& counter, int windowMs) {
    Window window;
    std::vector<double> cpuBefore;
    std::vector<qsizetype> marks;
    std::vector<QSet<quint16>> ports;
    for (const Member& member : call) {
        ports.push_back(LoopbackUdpCounter::udpPortsOf(member.process->processId()));
        marks.push_back(member.process->lines("hears").size());
    }
    counter.reset();
    QElapsedTimer wall;
    wall.start();
    for (const Member& member : call) {
        cpuBefore.push_back(cpuSeconds(member.process->processId()));
    }
    QTest::qWait(windowMs);
    const double seconds = wall.nsecsElapsed() / 1e9;
    for (size_t i = 0; i < call.size(); ++i) {
        Figures figures;
        figures.cpuPercent =
            100.0 * (cpuSeconds(call[i].process->processId()) - cpuBefore[i]) / seconds;
        window.perMember.push_back(figures);
        // Sockets made during the window (none in a steady call) count too.
        ports[i] += LoopbackUdpCounter::udpPortsOf(call[i].process->processId());
    }
    const auto owner = [&ports](quint16 port) {
        for (size_t i = 0; i < ports.size(); ++i) {
            if (ports[i].contains(port)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    window.between.assign(call.size(), std::vector<double>(call.size() + 1, 0.0));
    const QHash<quint32, LoopbackUdpCounter::Flow>& flows = counter.flows();
    for (auto flow = flows.begin(); flow != flows.end(); ++flow) {
        const int from = owner(static_cast<quint16>(flow.key() >> 16));
        const int to = owner(static_cast<quint16>(flow.key() & 0xffff));
        if (from == to) {
            continue;  // within a process (the probe's ear), or neither ours
        }
        const double kbits = 8.0 * static_cast<double>(flow.value().ipBytes) / seconds / 1000.0;
        if (from >= 0) {
            window.perMember[static_cast<size_t>(from)].upKbits += kbits;
            window.between[static_cast<size_t>(from)]
                          [to >= 0 ? static_cast<size_t>(to) : call.size()] += kbits;
        }
        if (to >= 0) {
            window.perMember[static_cast<size_t>(to)].downKbits += kbits;
        }
    }
    window.dropped = counter.dropped();
    const double halfSeconds = windowMs / double(kHearsEveryMs);
    for (size_t listener = 0; listener < call.size(); ++listener) {
        for (size_t speaker = 0; speaker < call.size(); ++speaker) {
            if (speaker != listener) {
                const double share =
                    heardSince(call[listener], call[speaker].tone, marks[listener]) / halfSeconds;
                window.worstHeard = std::min(window.worstHeard, share);
            }
        }
    }
    return window;
}

void printRow(const char* label, int participants, const std::vector<Figures>& figures,
              double worstHeard, qint64 dropped) {
    if (figures.empty()) {
        return;
    }
    std::vector<double> cpu, up, down;
    for (const Figures& one : figures) {
        cpu.push_back(one.cpuPercent);
        up.push_back(one.upKbits);
        down.push_back(one.downKbits);
    }
    const double totalUp = std::accumulate(up.begin(), up.end(), 0.0);
    std::printf(
        "%-11s %5d %7zu %8.1f %6.1f %9.0f %6.0f %9.0f %10.1f %9.0f %6.0f %%%s\n", label,
        participants, figures.size(), median(cpu), *std::max_element(cpu.begin(), cpu.end()),
        median(up), *std::max_element(up.begin(), up.end()), median(down),
        median(up) / (participants - 1), totalUp, 100 * std::min(1.0, worstHeard),
        dropped > 0 ? qPrintable(QStringLiteral("  (%1 packets not counted)").arg(dropped)) : "");
}

// Who sends how much to whom, a row per sender.
void printBetween(const std::vector<Member>& call, const Window& window) {
    std::printf("    kbit/s to");
    for (const Member& member : call) {
        std::printf(" %6s", qPrintable(member.process->name()));
    }
    std::printf(" %6s\n", "other");
    for (size_t from = 0; from < call.size(); ++from) {
        std::printf("    %6s   ", qPrintable(call[from].process->name()));
        for (double kbits : window.between[from]) {
            std::printf(" %6.0f", kbits);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    int windowMs = 10000;
    int libwebrtcPeers = 0;
    bool detail = false;
    std::vector<int> sizes;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--window-s") && i + 1 < arguments.size()) {
            windowMs = static_cast<int>(arguments[++i].toDouble() * 1000);
        } else if (arguments[i] == QLatin1String("--libwebrtc") && i + 1 < arguments.size()) {
            libwebrtcPeers = arguments[++i].toInt();
        } else if (arguments[i] == QLatin1String("--detail")) {
            detail = true;
        } else if (const int size = arguments[i].toInt(); size >= 2 && size <= kLargest) {
            sizes.push_back(size);
        } else {
            std::fprintf(
                stderr,
                "usage: bench_call_mesh [sizes 2..%d] [--window-s S] [--libwebrtc K] [--detail]\n",
                kLargest);
            return 2;
        }
    }
    if (sizes.empty()) {
        for (int size = 2; size <= kLargest; ++size) {
            sizes.push_back(size);
        }
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());

    LoopbackUdpCounter counter;
    if (!counter.isOpen()) {
        std::fprintf(stderr,
                     "no packet socket on loopback: run inside "
                     "tests/support/in_loopback_namespace.sh\n");
        return 1;
    }
    NodeServer server("index.js");
    if (!server.start()) {
        std::fprintf(stderr, "the reference server did not start\n");
        return 1;
    }

    std::printf(
        "steady window %.0f s; CPU in %% of one core; kbit/s of IP packets, "
        "every UDP datagram to other processes (RTP, RTCP, STUN)\n",
        windowMs / 1000.0);
    std::printf("%-11s %5s %7s %8s %6s %9s %6s %9s %10s %9s %7s\n", "", "call", "clients",
                "CPU med", "max", "up med", "max", "down med", "per stream", "total up", "heard");
    std::vector<Member> call;
    for (int size : sizes) {
        while (static_cast<int>(call.size()) < size) {
            const int index = static_cast<int>(call.size());
            if (!join(call, server, index >= 1 && index <= libwebrtcPeers)) {
                return 1;
            }
        }
        if (!everyoneHearsEveryone(call)) {
            return 1;
        }
        QTest::qWait(2000);  // past the joins' own work (DTLS, first decoding)
        const Window window = measure(call, counter, windowMs);
        std::vector<Figures> ours, theirs;
        for (size_t i = 0; i < call.size(); ++i) {
            (call[i].libwebrtc ? theirs : ours).push_back(window.perMember[i]);
        }
        printRow("this client", size, ours, window.worstHeard, window.dropped);
        if (!theirs.empty()) {
            printRow("libwebrtc", size, theirs, window.worstHeard, 0);
        }
        if (detail) {
            printBetween(call, window);
        }
        std::fflush(stdout);
    }
    for (Member& member : call) {
        member.process->leave();
    }
    QTest::qWait(300);
    return 0;
}
