// The voice call's figures, with this client's own call in processes of
// their own (varnel_call_probe) through the reference servers, on loopback.
// Run inside a network namespace with only loopback:
//
//   tests/support/in_loopback_namespace.sh build/bench/bench_call [join|click|cpu|mouth|echo...]
//
// Prints: join to first remote audio (the first call of a process, and
// later ones), the click on "Join Call" to the first sound at a libwebrtc
// participant (each a new process that shows its call panel first), CPU of one client with one
// remote participant and in a five-way call, and mouth-to-ear delay with the voice processing off
// and on (a burst fed into one client's microphone until it leaves the other's speaker, on the
// machine's one monotonic clock), and the echo of a room (support/echo_room.h) with the voice
// processing off and on: how much lower a libwebrtc participant hears its own voice come back
// (echo return loss enhancement), how the user's own voice changed, and the client's CPU.
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "support/call_participant.h"
#include "support/echo_room.h"
#include "support/node_server.h"
#include "support/process_cpu.h"

namespace {

// The limit holds for each single wait (a join, a tone heard, a rejoin), not for a whole measure.
constexpr int kWaitMs = 30000;

// The machine's monotonic clock, as the probes write it.
double nowMs() {
    // The current instant expressed as a deadline is the clock's own reading in nanoseconds;
    // dividing by 1e6 gives milliseconds and keeps the fraction.
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs() / 1e6;
}

// Percent of one core that the process used over the next `ms`.
double cpuPercent(qint64 pid, int ms) {
    // Divides by the wall time actually measured, because qWait can overrun ms. For example, 0.4 s
    // of CPU time over 5.0 s gives 8 %. A process with several busy threads can exceed 100. qWait
    // keeps this process's event loop turning meanwhile.
    const double before = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(ms);
    return 100.0 * (cpuSeconds(pid) - before) / (wall.nsecsElapsed() / 1e9);
}

// The tone in Hz is what the participant plays into the call; expect is the comma-separated list
// of tones it should listen for from the others.
QStringList probeArgs(const NodeServer& server, int tone, const QString& expect,
                      const QString& name) {
    return {"--chat",   server.address(), "--frequency", QString::number(tone),
            "--expect", expect,           "--name",      name};
}

// Succeeds once the probe reports a positive id, and returns false after kWaitMs without one.
bool joined(CallParticipant& participant) {
    return participant.waitFor(
        "joined", [](const QVariantMap& line) { return line.value("id").toLongLong() > 0; },
        kWaitMs);
}

// Waits until the participant reports this very tone. As each participant of a measure sends a
// different tone, this tells whose audio has arrived.
bool hears(CallParticipant& participant, int tone) {
    return participant.waitFor(
        "hears",
        [tone](const QVariantMap& line) { return line.value("frequency").toInt() == tone; },
        kWaitMs);
}

// Participant a joins first and stays, so its tone is already in the call when b arrives and b's
// wait covers only its own join. Both timestamps of a sample come from b's reports, so the time to
// start its process is left out.
void joinToFirstAudio(const NodeServer& server) {
    CallParticipant a("a"), b("b");
    a.start(VARNEL_CALL_PROBE, probeArgs(server, 440, "660", "a"));
    if (!joined(a)) {
        std::printf("a did not join\n");
        return;
    }
    b.start(VARNEL_CALL_PROBE, probeArgs(server, 660, "440", "b"));
    if (!b.waitFor("firstAudio", {}, kWaitMs)) {
        std::printf("b heard nothing:\n%s\n", qPrintable(b.transcript()));
        return;
    }
    // Each call of b writes one "joining" and one "firstAudio" line, so equal positions in the two
    // lists belong to the same call; position 0 is the first call of the process.
    const double first = b.lines("firstAudio").value(0).value("t").toDouble() -
                         b.lines("joining").value(0).value("t").toDouble();
    std::vector<double> later;
    // Rejoining within the same process separates the cost of a call from that of a process's
    // first use. Round 1 needs two "firstAudio" lines, since the first call left one at position
    // 0, and then reads position 1. Nine rounds give the median a true middle, the fifth value.
    for (int round = 1; round <= 9; ++round) {
        b.send("{\"do\":\"rejoin\"}\n");
        if (!QTest::qWaitFor([&] { return b.lines("firstAudio").size() > round; }, kWaitMs)) {
            std::printf("no audio after rejoin %d\n", round);
            return;
        }
        later.push_back(b.lines("firstAudio").value(round).value("t").toDouble() -
                        b.lines("joining").value(round).value("t").toDouble());
    }
    std::printf("join to first remote audio: first call of a process %6.0f ms\n", first);
    // The list holds nine values here, since a failed round returns early, so the minimum and
    // maximum can be dereferenced.
    std::printf(
        "                            later calls (median of %zu) %6.0f ms  (min %.0f, max %.0f)\n",
        later.size(), median(later), *std::min_element(later.begin(), later.end()),
        *std::max_element(later.begin(), later.end()));
}

// A fresh client process, its panel shown 1.5 s before the click, joins a
// call with a libwebrtc participant in it; the participant stamps the first
// audible 10 ms of it on the same monotonic clock.
void clickToFirstSoundAtLibwebrtc(const NodeServer& server) {
    CallParticipant web("web");
    web.start("node", {VARNEL_CALL_PEER_SCRIPT, "--server", "ws://127.0.0.1:27415/", "--frequency",
                       "1100", "--name", "web"});
    if (!web.waitFor("joined", {}, kWaitMs)) {
        std::printf("the libwebrtc participant did not join:\n%s\n", qPrintable(web.transcript()));
        return;
    }
    std::vector<double> delays;
    for (int run = 0; run < 9; ++run) {
        CallParticipant client(QStringLiteral("c%1").arg(run));
        QStringList args = probeArgs(server, 440, "1100", client.name());
        args << "--join-after-ms"
             << "1500";
        client.start(VARNEL_CALL_PROBE, args);
        if (!joined(client)) {
            std::printf("run %d: the client did not join\n%s\n", run,
                        qPrintable(client.transcript()));
            return;
        }
        const qint64 id = client.lines("joined").value(0).value("id").toLongLong();
        const auto fromClient = [id](const QVariantMap& line) {
            return line.value("peer").toLongLong() == id;
        };
        if (!web.waitFor("firstSound", fromClient, kWaitMs)) {
            std::printf("run %d: the libwebrtc participant heard nothing\n%s\n", run,
                        qPrintable(web.transcript()));
            return;
        }
        for (const QVariantMap& line : web.lines("firstSound")) {
            if (fromClient(line)) {
                delays.push_back(line.value("t").toDouble() -
                                 client.lines("joining").value(0).value("t").toDouble());
            }
        }
        client.leave();
        (void)web.waitFor("gone", fromClient, kWaitMs);
    }
    std::printf(
        "click to first sound at a libwebrtc participant (median of %zu new clients) %6.0f ms  "
        "(min %.0f, max %.0f)\n",
        delays.size(), median(delays), *std::min_element(delays.begin(), delays.end()),
        *std::max_element(delays.begin(), delays.end()));
}

void cpu(const NodeServer& server) {
    const QList<int> tones{440, 660, 880, 1100, 1320};
    // Every tone but the participant's own: for 440 this gives "660,880,1100,1320".
    const auto expect = [&tones](int own) {
        QStringList others;
        for (int tone : tones) {
            if (tone != own) {
                others.append(QString::number(tone));
            }
        }
        return others.join(',');
    };
    std::vector<std::unique_ptr<CallParticipant>> everyone;
    // Participant 0 is the one measured in both cases. It is told of all four other tones from the
    // start, so it need not be restarted when the call grows from two to five.
    for (int i = 0; i < 2; ++i) {
        everyone.push_back(std::make_unique<CallParticipant>(QString::number(i)));
        everyone.back()->start(VARNEL_CALL_PROBE,
                               probeArgs(server, tones[i], expect(tones[i]), QString::number(i)));
        joined(*everyone.back());
    }
    hears(*everyone[0], tones[1]);
    QTest::qWait(2000);  // past the start
    std::printf("CPU, one client with one remote participant: %5.1f %% of one core\n",
                cpuPercent(everyone[0]->processId(), 5000));
    for (int i = 2; i < 5; ++i) {
        everyone.push_back(std::make_unique<CallParticipant>(QString::number(i)));
        everyone.back()->start(VARNEL_CALL_PROBE,
                               probeArgs(server, tones[i], expect(tones[i]), QString::number(i)));
        joined(*everyone.back());
    }
    // Waiting for each of the four remote tones puts all the audio streams in place before the
    // five-way reading begins.
    for (int tone : tones.mid(1)) {
        hears(*everyone[0], tone);
    }
    QTest::qWait(2000);
    // The share per remote divides the whole figure by four, so it also spreads the client's fixed
    // cost: 20 % in all would print as 5 % per remote.
    const double five = cpuPercent(everyone[0]->processId(), 5000);
    std::printf(
        "CPU, one client in a five-way call:          %5.1f %% of one core (%.1f %% per remote)\n",
        five, five / 4);
}

void mouthToEar(const NodeServer& server, bool processing) {
    QUdpSocket microphone;  // what we send into the sender's microphone
    QUdpSocket ear;         // what the receiver's speaker gives us
    ear.bind(QHostAddress::LocalHost, 0);
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const quint16 micPort = probe.localPort();
    probe.close();

    const QString raw = QStringLiteral(
        "audio/"
        "x-raw,format=(string)S16LE,rate=(int)48000,channels=(int)1,layout=(string)interleaved");
    CallParticipant receiver("ear"), sender("mouth");
    QStringList receiverArgs{
        "--chat",
        server.address(),
        "--name",
        "ear",
        "--speaker",
        QStringLiteral("audioconvert ! audioresample ! %1 ! udpsink host=127.0.0.1 port=%2")
            .arg(raw)
            .arg(ear.localPort())};
    // VARNEL_JITTER_MS tries another jitter buffer than the stack's own.
    if (qEnvironmentVariableIsSet("VARNEL_JITTER_MS")) {
        receiverArgs << "--jitter-ms" << qEnvironmentVariable("VARNEL_JITTER_MS");
    }
    receiver.start(VARNEL_CALL_PROBE, receiverArgs);
    joined(receiver);
    QStringList senderArgs{
        "--chat",       server.address(),
        "--name",       "mouth",
        "--microphone", QStringLiteral("udpsrc port=%1 caps=\"%2\" ! queue").arg(micPort).arg(raw)};
    if (processing) {
        senderArgs << "--voice-processing";
    }
    sender.start(VARNEL_CALL_PROBE, senderArgs);

    // 10 ms packets in real time: silence, with a 20 ms burst of 1 kHz every
    // 500 ms; the time each burst left.
    QElapsedTimer clock;
    clock.start();
    std::vector<double> bursts;
    std::vector<double> delays;
    qint64 packetsSent = 0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    feed.callOnTimeout([&] {
        const qint64 due = clock.nsecsElapsed() / 10'000'000;
        for (; packetsSent <= due; ++packetsSent) {
            QByteArray packet(480 * 2, '\0');
            const bool burst = packetsSent % 50 < 2;
            if (burst) {
                for (int i = 0; i < 480; ++i) {
                    const auto value = static_cast<qint16>(
                        12000 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0));
                    std::memcpy(packet.data() + 2 * i, &value, 2);
                }
                if (packetsSent % 50 == 0) {
                    bursts.push_back(nowMs());
                }
            }
            microphone.writeDatagram(packet, QHostAddress::LocalHost, micPort);
        }
    });
    feed.start(5);
    bool loud = false;
    QObject::connect(&ear, &QUdpSocket::readyRead, [&] {
        while (ear.hasPendingDatagrams()) {
            const QByteArray bytes = ear.receiveDatagram().data();
            double squares = 0;
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
                qint16 value = 0;
                std::memcpy(&value, bytes.constData() + i, 2);
                squares += (value / 32768.0) * (value / 32768.0);
            }
            const bool nowLoud = bytes.size() > 0 && squares / (bytes.size() / 2) > 0.01;
            if (nowLoud && !loud && !bursts.empty()) {
                const double delay = nowMs() - bursts.back();
                if (delay >= 0 && delay < 450) {
                    delays.push_back(delay);
                }
            }
            loud = nowLoud;
        }
    });
    (void)QTest::qWaitFor([&] { return delays.size() >= 30; }, 60000);
    if (delays.empty()) {
        std::printf("mouth to ear: nothing heard\n%s\n%s\n", qPrintable(sender.transcript()),
                    qPrintable(receiver.transcript()));
        return;
    }
    std::printf(
        "mouth to ear, voice processing %s (median of %zu bursts): %.0f ms (min %.0f, "
        "max %.0f)\n",
        processing ? "on" : "off", delays.size(), median(delays),
        *std::min_element(delays.begin(), delays.end()),
        *std::max_element(delays.begin(), delays.end()));
}

}  // namespace

void echoOfARoom(const NodeServer& server) {
    EchoRoom room(server.address(), VARNEL_CALL_PROBE, VARNEL_CALL_PEER_SCRIPT);
    constexpr int kRuns = 3;
    for (int run = 0; run < kRuns; ++run) {
        QString failure;
        const std::optional<EchoRoom::Heard> plain = room.measure(false, 6000, 10000, &failure);
        const std::optional<EchoRoom::Heard> cleaned =
            plain ? room.measure(true, 6000, 10000, &failure) : std::nullopt;
        if (!cleaned) {
            std::printf("echo of a room: %s\n", qPrintable(failure));
            return;
        }
        std::printf(
            "echo of a room, run %d: echo %.1f -> %.1f dB (enhancement %.1f dB), own voice %.1f -> "
            "%.1f dB (%+.1f dB), client CPU %.1f -> %.1f %% of one core\n",
            run + 1, plain->echo, cleaned->echo, plain->echo - cleaned->echo, plain->own,
            cleaned->own, cleaned->own - plain->own, plain->clientCpu, cleaned->clientCpu);
    }
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    NodeServer server("index.js");
    if (!server.start()) {
        std::fprintf(stderr, "the reference server did not start\n");
        return 1;
    }
    // Figures named on the command line (join, click, cpu, mouth, echo), or all.
    const QStringList wanted = app.arguments().mid(1);
    const auto runs = [&wanted](const char* figure) {
        return wanted.isEmpty() || wanted.contains(QLatin1String(figure));
    };
    if (runs("join")) {
        joinToFirstAudio(server);
    }
    if (runs("click")) {
        clickToFirstSoundAtLibwebrtc(server);
    }
    if (runs("cpu")) {
        cpu(server);
    }
    if (runs("mouth")) {
        mouthToEar(server, false);
        mouthToEar(server, true);
    }
    if (runs("echo")) {
        echoOfARoom(server);
    }
    return 0;
}
