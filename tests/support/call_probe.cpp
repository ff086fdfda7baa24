// A call participant for tests and benchmarks: this client's own call logic
// (RTCHandler on the GStreamer stack) in a process of its own, with a tone in
// place of the microphone and an ear in place of the speaker.
//
//   varnel_call_probe --chat http://127.0.0.1:3000/ --frequency 440
//                     --expect 660,880 [--name a]
//
// Joins the call of that chat server (its call server on port 27415 of the
// same host) and prints JSON lines on stdout:
//   {"event":"joined","id":3}                     once the call server named it
//   {"event":"peers","peers":[4,9]}               whenever the connections change
//   {"event":"hears","frequency":660,"level":0.21} every half second for each
//                                                  expected tone it hears
//   {"event":"joining"}, {"event":"firstAudio","frequency":660}
//                                                  at each join, and the first
//                                                  tone heard after it
// Every line carries "t", the system's monotonic clock in ms (the same for
// every process of the machine). A line {"do":"leave"} on stdin leaves the
// call and ends the program; {"do":"rejoin"} leaves and joins again.
// --microphone and --speaker replace the tone and the ear with GStreamer
// descriptions of their own (benchmarks feed and hear the call directly).
// The stack is prepared at the start, as the call panel does when it is first
// shown; --join-after-ms waits that long before the first join, as a user
// looks at the call panel before clicking "Join Call".
//
// The ear: the speaker (where every remote stream is mixed) plays into a
// UDP socket of this process as 16 kHz mono samples; each expected tone is
// found in each datagram by Goertzel, so the participants are told apart in
// the mix. The voice processing is off unless --voice-processing: a steady
// tone is what its noise suppression removes.
#include <unistd.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>

#include "app_seams.h"
#include "data/socket_handler.h"
#include "rtc/gst_web_rtc_stack.h"
#include "rtc/rtc_handler.h"
#include "rtc/rtc_seams.h"

namespace {

constexpr int kEarRate = 16000;

void print(const QJsonObject& line) {
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// The power of one frequency in a block of samples.
double goertzel(const std::vector<double>& samples, double frequency) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / kEarRate);
    double previous = 0;
    double beforePrevious = 0;
    for (double sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

struct Heard {
    int blocks = 0;
    double squares = 0;
    qint64 samples = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"chat", "chat server address", "address"},
                       {"frequency", "tone sent, in Hz", "hz", "440"},
                       {"expect", "tones to listen for, comma separated", "list"},
                       {"name", "label of every line", "name"},
                       {"microphone", "GStreamer description of the microphone", "pipeline"},
                       {"speaker", "GStreamer description of the speaker", "pipeline"},
                       {"jitter-ms", "what the receiving jitter buffers hold", "ms"},
                       {"join-after-ms", "wait before the first join", "ms", "0"},
                       {"voice-processing", "clean the microphone (webrtcdsp)"}});
    parser.process(app);
    const QString name = parser.value("name");
    std::vector<double> expected;
    for (const QString& tone : parser.value("expect").split(',', Qt::SkipEmptyParts)) {
        expected.push_back(tone.toDouble());
    }
    const auto emitLine = [&name](QJsonObject line) {
        if (!name.isEmpty()) {
            line.insert("name", name);
        }
        // The machine's monotonic clock, shared by every process.
        line.insert("t", QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs() / 1e6);
        print(line);
    };

    QUdpSocket ear;
    if (!ear.bind(QHostAddress::LocalHost, 0)) {
        emitLine({{"event", "error"}, {"message", "no UDP port for the ear"}});
        return 1;
    }
    GstWebRtcStackOptions options;
    options.microphone = QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 volume=0.3")
                             .arg(parser.value("frequency"));
    options.speaker =
        QStringLiteral(
            "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=%1,channels=1 ! "
            "udpsink host=127.0.0.1 port=%2 sync=false")
            .arg(kEarRate)
            .arg(ear.localPort());
    if (parser.isSet("microphone")) {
        options.microphone = parser.value("microphone");
    }
    if (parser.isSet("jitter-ms")) {
        options.jitterBufferLatencyMs = parser.value("jitter-ms").toInt();
    }
    if (parser.isSet("speaker")) {
        options.speaker = parser.value("speaker");
    }
    options.localAddresses = {QStringLiteral("127.0.0.1")};
    options.voiceProcessing = parser.isSet("voice-processing");
    Seams seams = realSeams();
    seams.makeSoundPlayer = {};
    installSeams(std::move(seams));
    installRtcSeams({std::make_shared<GstWebRtcStack>(options)});
    SocketHandler::_instance().setUri(parser.value("chat"));

    QList<qint64> shownPeers;
    RTCHandler* handler = nullptr;
    RTCHandler& call = RTCHandler::_instance([&] {
        if (handler == nullptr) {
            return;
        }
        QList<qint64> peers;
        QJsonArray list;
        for (const auto& entry : handler->remoteConnections()) {
            peers.append(entry.first);
            list.append(entry.first);
        }
        if (peers != shownPeers) {
            shownPeers = peers;
            emitLine({{"event", "peers"}, {"peers", list}});
        }
    });
    handler = &call;
    call.prepare();  // as the call panel does when it is first shown

    std::map<double, Heard> heard;
    bool firstHeard = false;
    QObject::connect(&ear, &QUdpSocket::readyRead, [&] {
        while (ear.hasPendingDatagrams()) {
            const QByteArray bytes = ear.receiveDatagram().data();
            std::vector<double> samples(static_cast<size_t>(bytes.size() / 2));
            for (size_t i = 0; i < samples.size(); ++i) {
                qint16 value = 0;
                std::memcpy(&value, bytes.constData() + 2 * i, 2);
                samples[i] = value / 32768.0;
            }
            if (samples.empty() || expected.empty()) {
                continue;
            }
            // Every participant plays into the one mix: each expected tone
            // found in the datagram counts, with the loudness of that tone
            // alone (its RMS, from Goertzel's amplitude).
            const double count = double(samples.size());
            for (double tone : expected) {
                const double amplitude =
                    2 * std::sqrt(std::max(goertzel(samples, tone), 0.0)) / count;
                const double squares = amplitude * amplitude / 2 * count;
                if (squares / count <= 1e-4) {
                    continue;  // not this tone
                }
                if (!firstHeard) {
                    firstHeard = true;
                    emitLine({{"event", "firstAudio"}, {"frequency", tone}});
                }
                Heard& heardTone = heard[tone];
                ++heardTone.blocks;
                heardTone.squares += squares;
                heardTone.samples += static_cast<qint64>(samples.size());
            }
        }
    });
    QTimer report;
    report.callOnTimeout([&] {
        for (auto& [tone, what] : heard) {
            if (what.blocks >= 5) {
                emitLine({{"event", "hears"},
                          {"frequency", tone},
                          {"level", std::sqrt(what.squares / double(what.samples))}});
            }
        }
        heard.clear();
    });
    report.start(500);

    qint64 shownId = -1;
    QTimer idWatch;
    idWatch.callOnTimeout([&] {
        if (call.clientId() != shownId) {
            shownId = call.clientId();
            emitLine({{"event", "joined"}, {"id", shownId}});
        }
    });
    idWatch.start(20);

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char line[256];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            commands.setEnabled(false);  // no more commands: stay in the call
            return;
        }
        if (QByteArray(line).contains("\"rejoin\"")) {
            call.leaveCall();
            QTimer::singleShot(300, &app, [&] {
                firstHeard = false;
                emitLine({{"event", "joining"}});
                call.enterCall();
            });
            return;
        }
        if (QByteArray(line).contains("\"leave\"")) {
            call.leaveCall();
            call.inCall = false;
            QTimer::singleShot(200, &app, [] { QCoreApplication::exit(0); });
        }
    });

    QTimer::singleShot(parser.value("join-after-ms").toInt(), &app, [&] {
        call.inCall = true;
        emitLine({{"event", "joining"}});
        call.enterCall();
    });
    return app.exec();
}
