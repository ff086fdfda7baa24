/*
 * Runs one call inside a private sound server and works out how much of each of two tones the far
 * participant hears. The voice pipeline, the client and the participant are separate processes;
 * they meet in the virtual devices of kRoomModules and in the participant's "hears" lines, from
 * which all the powers are taken. The sound server has to be up first, because the voice and the
 * client are started with its address.
 */
#include "support/echo_room.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <cmath>

#include "support/call_participant.h"
#include "support/private_sound_server.h"
#include "support/process_cpu.h"

namespace {

constexpr int kOwnTone = 440;
constexpr int kFarTone = 660;
constexpr int kStartMs = 30000;

// The speaker played into the microphone's room; the microphone hears the
// room (the user's voice and the speaker's echo).
const char* const kRoomModules =
    "load-module module-null-sink sink_name=speaker rate=48000 channels=1\n"
    "load-module module-null-sink sink_name=room rate=48000 channels=1\n"
    "load-module module-remap-source source_name=mic master=room.monitor channels=1\n"
    "load-module module-loopback source=speaker.monitor sink=room latency_msec=20 "
    "source_dont_move=true sink_dont_move=true\n"
    "set-default-sink speaker\n"
    "set-default-source mic\n";

// The index of the stream that plays the speaker into the room.
QString echoPathStream(const PrivateSoundServer& sound) {
    // Fields are separated by tabs: the first is the stream's index, the fourth its driver. The
    // size check skips the empty text after the last newline. kRoomModules loads a single
    // loopback, so the first match is the echo path.
    for (const QString& line : sound
                                   .pactl({QStringLiteral("list"), QStringLiteral("short"),
                                           QStringLiteral("sink-inputs")})
                                   .split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 3 && fields[3] == QLatin1String("module-loopback.c")) {
            return fields[0];
        }
    }
    return {};
}

// A tone missing from the line counts as power 0.
double powerOf(const QVariantMap& line, int tone) {
    return line.value(QStringLiteral("tones")).toMap().value(QString::number(tone)).toDouble();
}

// The threshold of -40 dB is a power of 0.0001: 0.001 (-30 dB) passes, 0.00001 (-50 dB) does not.
// The floor of 1e-12 keeps the logarithm away from zero.
bool hearsOwnVoice(const QVariantMap& line) {
    return 10 * std::log10(std::max(powerOf(line, kOwnTone), 1e-12)) > -40;
}

// The voice pipeline has no end of its own, so every return from measure() relies on this
// destructor to stop it.
struct Process {
    QProcess process;
    ~Process() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

}  // namespace

std::optional<EchoRoom::Heard> EchoRoom::measure(bool processing, int learnMs, int measureMs,
                                                 QString* failure) {
    const auto fail = [failure](const QString& why) {
        if (failure != nullptr) {
            *failure = why;
        }
        return std::nullopt;
    };
    // Declared before the processes that use it, so it is destroyed after them on every return.
    PrivateSoundServer sound(QString::fromLatin1(kRoomModules));
    if (!sound.start()) {
        return fail(QStringLiteral("the sound server did not start:\n") + sound.log());
    }
    const QString path = echoPathStream(sound);
    // A linear factor: 0.5 of the amplitude, -6 dB.
    if (path.isEmpty() || !sound.pactlSucceeds({QStringLiteral("set-sink-input-volume"), path,
                                                QStringLiteral("0.5")})) {
        return fail(QStringLiteral("no echo path in the sound server"));
    }

    // The user's voice, into the room.
    Process voice;
    // 440 / 8 gives 55 periods a burst, and 55 / 440 s is 125 ms. The voice goes straight to the
    // room sink, past the speaker, so the echo path's volume does not touch it. splitCommand
    // splits at spaces, so the server's address must contain none.
    voice.process.start(
        QStringLiteral("gst-launch-1.0"),
        QProcess::splitCommand(
            QStringLiteral("-q audiotestsrc is-live=true wave=ticks freq=%1 "
                           "tick-interval=400000000 sine-periods-per-tick=%2 volume=0.3 ! "
                           "audio/x-raw,rate=48000,channels=1 ! pulsesink device=room server=%3")
                .arg(kOwnTone)
                .arg(kOwnTone / 8)  // 125 ms
                .arg(sound.address())));
    // This only shows that the program was launched; whether the voice really sounds is seen when
    // the participant hears it.
    if (!voice.process.waitForStarted(10000)) {
        return fail(QStringLiteral("gst-launch-1.0 did not start"));
    }

    CallParticipant client(QStringLiteral("client"));
    CallParticipant far(QStringLiteral("far"));
    QStringList clientArguments{
        QStringLiteral("--chat"), _chat, QStringLiteral("--name"), QStringLiteral("client"),
        // The server's default devices, as "System default" opens them.
        QStringLiteral("--microphone"), QStringLiteral("pulsesrc server=") + sound.address(),
        QStringLiteral("--speaker"), QStringLiteral("pulsesink server=") + sound.address()};
    if (processing) {
        clientArguments << QStringLiteral("--voice-processing");
    }
    if (!client.start(_probe, clientArguments) ||
        !far.start(
            QStringLiteral("node"),
            {_peerScript, QStringLiteral("--server"), QStringLiteral("ws://127.0.0.1:27415/"),
             QStringLiteral("--frequency"), QString::number(kFarTone), QStringLiteral("--keyed"),
             QStringLiteral("290"), QStringLiteral("--measure"),
             QStringLiteral("%1,%2").arg(kOwnTone).arg(kFarTone), QStringLiteral("--name"),
             QStringLiteral("far")})) {
        return fail(QStringLiteral("a participant did not start"));
    }
    // One such line proves the whole way from the voice through microphone and call to the
    // participant, so the learning time does not start on a silent call.
    if (!far.waitFor(QStringLiteral("hears"), hearsOwnVoice, kStartMs)) {
        return fail(QStringLiteral("the participant never heard the client:\n") +
                    client.transcript() + far.transcript());
    }
    const auto blocksFrom = [&far](qsizetype from) {
        return far.lines(QStringLiteral("hears")).size() - from;
    };
    // "hears" comes every half second.
    const qsizetype learning = far.lines(QStringLiteral("hears")).size();
    // A learnMs of 10000 waits for 20 lines and gives up after 20 s.
    if (!QTest::qWaitFor([&] { return blocksFrom(learning) >= learnMs / 500; }, 2 * learnMs)) {
        return fail(QStringLiteral("the participant stopped hearing"));
    }
    // Lines up to here belong to the learning time and stay out of the result.
    const qsizetype mark = far.lines(QStringLiteral("hears")).size();
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpuSeconds(client.processId());
    if (!QTest::qWaitFor([&] { return blocksFrom(mark) >= measureMs / 500; }, 2 * measureMs)) {
        return fail(QStringLiteral("the participant stopped hearing"));
    }
    // 1.5 s of CPU time over 10 s of wall time gives 15. It is read before leave(), while the
    // client is still in the call.
    const double cpu =
        100 * (cpuSeconds(client.processId()) - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9);
    // Takes exactly the lines asked for, even if more have arrived. measureMs must be at least
    // 500, or there is no line to average.
    const QList<QVariantMap> measured =
        far.lines(QStringLiteral("hears")).mid(mark, measureMs / 500);
    double own = 0;
    double echo = 0;
    for (const QVariantMap& line : measured) {
        own += powerOf(line, kOwnTone);
        echo += powerOf(line, kFarTone);
    }
    // Powers are averaged before the logarithm: 0.01 and 0.0001 average to about -23 dB, while
    // averaging their decibels would give -30. Silence comes out as -120 dB.
    const auto decibels = [&measured](double sum) {
        return 10 * std::log10(std::max(sum / double(measured.size()), 1e-12));
    };
    client.leave();
    far.leave();
    return Heard{decibels(own), decibels(echo), cpu};
}
