// The call's devices against a real sound server: a PulseAudio server of the
// test's own (PULSE_SERVER) with two microphones and two speakers of known
// names. The drawer lists them as the user knows them (microphones apart
// from speakers, the monitors of speakers nowhere among the microphones);
// a choice made in the drawer reaches the program's stack and the next join
// records from that microphone and plays the far side on that speaker, as
// the server's own list of streams shows; "System default" takes the
// server's defaults; a chosen microphone unplugged before the join is told
// ("Microphone unavailable: ..."), and a chosen speaker unplugged gives way
// to the system default: never a silent call.
//
// Runs in a network namespace with nothing but loopback (the far side is a
// second stack in this process). GStreamer runs with only the plugins used
// here and a registry of the test's own (see main).
#include <QApplication>
#include <QComboBox>
#include <QMap>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <memory>
#include <utility>
#include <vector>

#include "data/process_singleton.h"
#include "rtc/call_preferences.h"
#include "rtc/call_settings_row.h"
#include "rtc/desktop_web_rtc_stack.h"
#include "rtc/gst_audio_devices.h"
#include "rtc/gst_web_rtc_stack.h"
#include "rtc/lazy_web_rtc_stack.h"
#include "rtc/rtc_seams.h"
#include "support/fake_plain_settings.h"
#include "support/gst_test_main.h"
#include "support/private_sound_server.h"

namespace {

// Generous: the sanitizer build on a busy machine is slow.
constexpr int kTimeoutMs = 20000;

const QVariantMap kAudio{{"audio", true}, {"video", false}};

// Two speakers (null sinks) and two microphones (each recording what one
// speaker plays), the first of each the server's default. The speakers'
// monitors are sources too, as on every PulseAudio system.
const QString kDevices = QStringLiteral(
    "load-module module-null-sink sink_name=desk sink_properties=device.description=Desk\n"
    "load-module module-null-sink sink_name=headphones "
    "sink_properties=device.description=Headphones\n"
    "load-module module-remap-source source_name=webcam master=desk.monitor "
    "source_properties='device.description=\"Webcam Microphone\"'\n"
    "load-module module-remap-source source_name=headset master=headphones.monitor "
    "source_properties='device.description=\"Headset Microphone\"'\n"
    "set-default-sink desk\n"
    "set-default-source webcam\n");

// What the user must be offered, by name, and what opens each.
const QList<AudioDevice> kExpected = {
    {"Webcam Microphone", "pulsesrc device=\"webcam\"", true},
    {"Headset Microphone", "pulsesrc device=\"headset\"", true},
    {"Desk", "pulsesink device=\"desk\"", false},
    {"Headphones", "pulsesink device=\"headphones\"", false},
};

// One line a device, sorted: a difference shows in full.
QString shown(const QList<AudioDevice>& devices) {
    QStringList lines;
    for (const AudioDevice& device : devices) {
        lines.append(QStringLiteral("%1 | %2 | %3")
                         .arg(device.microphone ? "microphone" : "speaker", device.name,
                              device.description));
    }
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

QStringList itemsOf(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items.append(combo->itemText(i));
    }
    return items;
}

// The rows of `pactl list short <what>`, split at tabs.
QList<QStringList> rowsOf(const PrivateSoundServer& server, const QString& what) {
    QList<QStringList> rows;
    const QString text = server.pactl({QStringLiteral("list"), QStringLiteral("short"), what});
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        rows.append(line.split(QLatin1Char('\t')));
    }
    return rows;
}

// The devices on which this process records ("source-outputs", on
// "sources") or plays ("sink-inputs", on "sinks"), by device name. Streams
// the server's own modules open (a remapped microphone records its master)
// are not counted.
QStringList devicesInUse(const PrivateSoundServer& server, const QString& streams,
                         const QString& devices) {
    QMap<QString, QString> names;
    for (const QStringList& row : rowsOf(server, devices)) {
        if (row.size() > 1) {
            names.insert(row.at(0), row.at(1));
        }
    }
    QStringList used;
    for (const QStringList& row : rowsOf(server, streams)) {
        if (row.size() > 3 && row.at(3) == QStringLiteral("protocol-native.c")) {
            used.append(names.value(row.at(1), QStringLiteral("#") + row.at(1)));
        }
    }
    used.sort();
    return used;
}

// Unplugs a device: unloads the module that made it.
bool unplug(const PrivateSoundServer& server, const QString& argument) {
    for (const QStringList& row : rowsOf(server, QStringLiteral("modules"))) {
        if (row.size() > 2 && row.at(2).contains(argument)) {
            return server.pactlSucceeds({QStringLiteral("unload-module"), row.at(0)});
        }
    }
    return false;
}

// The far side of a call: a stack with a tone for a microphone, playing
// nothing itself.
GstWebRtcStackOptions farSideOptions() {
    GstWebRtcStackOptions options;
    options.microphone = QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.3 freq=440");
    options.speaker = QStringLiteral("fakesink sync=true");
    options.localAddresses = {QStringLiteral("127.0.0.1")};
    options.voiceProcessing = false;
    return options;
}

std::shared_ptr<MediaStream> capture(WebRtcStack& stack, QObject* context) {
    bool answered = false;
    std::shared_ptr<MediaStream> stream;
    stack.captureLocalMedia(kAudio, context, [&](std::shared_ptr<MediaStream> made) {
        answered = true;
        stream = std::move(made);
    });
    if (!QTest::qWaitFor([&] { return answered; }, kTimeoutMs)) {
        qWarning("the capture did not answer");
    }
    return stream;
}

// One end of the connection between the two stacks; candidates wait until
// the far end has the remote description.
struct End {
    WebRtcStack* stack = nullptr;
    QObject context;
    End* far = nullptr;
    std::unique_ptr<PeerConnection> connection;
    bool described = false;
    std::vector<IceCandidate> held;
    std::shared_ptr<MediaStream> remote;

    void open(const std::shared_ptr<MediaStream>& microphone) {
        bool answered = false;
        stack->createPeerConnection({}, &context, [&](std::unique_ptr<PeerConnection> made) {
            answered = true;
            connection = std::move(made);
        });
        QVERIFY(QTest::qWaitFor([&] { return answered; }, kTimeoutMs));
        QVERIFY(connection);
        PeerConnection::Events events;
        events.iceCandidate = [this](const std::optional<IceCandidate>& candidate) {
            const IceCandidate sent = candidate.value_or(IceCandidate{});
            if (far->described) {
                far->connection->addIceCandidate(sent);
            } else {
                held.push_back(sent);
            }
        };
        events.remoteStream = [this](const std::shared_ptr<MediaStream>& stream) {
            remote = stream;
        };
        connection->setEvents(std::move(events));
        connection->addTrack(microphone->trackIds().first(), microphone);
    }
    void describedBy(const SessionDescription& description, bool local) {
        std::optional<bool> ok;
        auto done = [&](bool result) { ok = result; };
        if (local) {
            connection->setLocalDescription(description, done);
        } else {
            connection->setRemoteDescription(description, done);
        }
        QVERIFY(QTest::qWaitFor([&] { return ok.has_value(); }, kTimeoutMs));
        QVERIFY(*ok);
        if (!local) {
            described = true;
            for (const IceCandidate& candidate : std::exchange(far->held, {})) {
                connection->addIceCandidate(candidate);
            }
        }
    }
    std::optional<SessionDescription> make(bool offer) {
        std::optional<std::optional<SessionDescription>> made;
        auto done = [&](std::optional<SessionDescription> description) { made = description; };
        if (offer) {
            connection->createOffer({}, done);
        } else {
            connection->createAnswer({}, done);
        }
        if (!QTest::qWaitFor([&] { return made.has_value(); }, kTimeoutMs)) {
            return std::nullopt;
        }
        return *made;
    }
};

void negotiate(End& offerer, End& answerer) {
    const std::optional<SessionDescription> offer = offerer.make(true);
    QVERIFY(offer);
    offerer.describedBy(*offer, true);
    answerer.describedBy(*offer, false);
    const std::optional<SessionDescription> answer = answerer.make(false);
    QVERIFY(answer);
    answerer.describedBy(*answer, true);
    offerer.describedBy(*answer, false);
}

}  // namespace

class TestAudioDevicesLive : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        _sound = std::make_unique<PrivateSoundServer>(kDevices);
        QVERIFY2(_sound->start(), qPrintable(_sound->log()));
        qputenv("PULSE_SERVER", _sound->address().toUtf8());
        // The program's stack, made at its first use, and the drawer's
        // preferences kept in memory.
        ProcessSingleton<CallPreferences>::reset();
        _settings = std::make_shared<FakePlainSettings>();
        _stack = std::make_shared<LazyWebRtcStack>(&makeDesktopWebRtcStack);
        installRtcSeams({_stack, _settings});
    }
    void cleanup() {
        // The stack's pipelines close before the server goes.
        installRtcSeams({});
        _stack.reset();
        ProcessSingleton<CallPreferences>::reset();
        QThreadPool::globalInstance()->waitForDone();
        _sound.reset();
    }

    void devicesAreListedByTheirNames() {
        // The stack answers later, on the UI loop, from its worker.
        std::optional<QList<AudioDevice>> listed;
        QThread* answeredOn = nullptr;
        QObject context;
        _stack->listDevices(&context, [&](const QList<AudioDevice>& devices) {
            listed = devices;
            answeredOn = QThread::currentThread();
        });
        QVERIFY(!listed);
        QVERIFY(QTest::qWaitFor([&] { return listed.has_value(); }, kTimeoutMs));
        QCOMPARE(answeredOn, QThread::currentThread());
        QCOMPARE(shown(*listed), shown(kExpected));
        // As the device monitor itself sees them (GStreamer is started now).
        QCOMPARE(shown(gstAudioDevices()), shown(kExpected));

        // What the drawer offers.
        CallSettingsRow row;
        QTRY_COMPARE_WITH_TIMEOUT(row.speakerCombo()->count(), 3, kTimeoutMs);
        QStringList microphones = itemsOf(row.microphoneCombo());
        QCOMPARE(microphones.takeFirst(), QStringLiteral("System default"));
        microphones.sort();
        QCOMPARE(microphones, QStringList({QStringLiteral("Headset Microphone"),
                                           QStringLiteral("Webcam Microphone")}));
        QStringList speakers = itemsOf(row.speakerCombo());
        QCOMPARE(speakers.takeFirst(), QStringLiteral("System default"));
        speakers.sort();
        QCOMPARE(speakers, QStringList({QStringLiteral("Desk"), QStringLiteral("Headphones")}));
    }

    void choiceAppliesAtTheNextJoin_data() {
        QTest::addColumn<QString>("microphone");
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("sink");
        QTest::newRow("the second of each") << "Headset Microphone"
                                            << "Headphones"
                                            << "headset"
                                            << "headphones";
        QTest::newRow("system default") << "System default"
                                        << "System default"
                                        << "webcam"
                                        << "desk";
    }
    void choiceAppliesAtTheNextJoin() {
        QFETCH(QString, microphone);
        QFETCH(QString, speaker);
        QFETCH(QString, source);
        QFETCH(QString, sink);
        chooseInTheDrawer(microphone, speaker);

        // The join: the microphone opens on the chosen source.
        End here;
        here.stack = _stack.get();
        const std::shared_ptr<MediaStream> own = capture(*here.stack, &here.context);
        QVERIFY2(own, qPrintable(here.stack->captureFailure()));
        QTRY_COMPARE_WITH_TIMEOUT(
            devicesInUse(*_sound, QStringLiteral("source-outputs"), QStringLiteral("sources")),
            QStringList{source}, kTimeoutMs);

        // A participant's sound plays on the chosen sink.
        farSidePlaysOn(here, own, sink);
    }

    void unpluggedSpeakerFallsBackToTheDefault() {
        chooseInTheDrawer(QStringLiteral("System default"), QStringLiteral("Headphones"));
        QVERIFY(unplug(*_sound, QStringLiteral("sink_name=headphones")));
        QTRY_VERIFY_WITH_TIMEOUT(
            !_sound->pactl({"list", "short", "sinks"}).contains(QStringLiteral("headphones")),
            kTimeoutMs);
        End here;
        here.stack = _stack.get();
        const std::shared_ptr<MediaStream> own = capture(*here.stack, &here.context);
        QVERIFY2(own, qPrintable(here.stack->captureFailure()));
        // The chosen speaker fails once the far side plays; the call is
        // heard on the system default all the same.
        farSidePlaysOn(here, own, QStringLiteral("desk"));
    }

    void unpluggedMicrophoneIsTold() {
        chooseInTheDrawer(QStringLiteral("Headset Microphone"), QStringLiteral("System default"));
        QVERIFY(unplug(*_sound, QStringLiteral("source_name=headset")));
        QTRY_VERIFY_WITH_TIMEOUT(
            !_sound->pactl({"list", "short", "sources"}).contains(QStringLiteral("headset")),
            kTimeoutMs);

        QObject context;
        const std::shared_ptr<MediaStream> own = capture(*_stack, &context);
        // What the call shows as "Microphone unavailable: <why>".
        const QString why = _stack->captureFailure();
        QVERIFY2(!own, qPrintable(QStringLiteral("recording from %1")
                                      .arg(devicesInUse(*_sound, QStringLiteral("source-outputs"),
                                                        QStringLiteral("sources"))
                                               .join(QStringLiteral(", ")))));
        QVERIFY2(!why.isEmpty(), "the failure is told");
        qInfo("told: %s", qPrintable(why));
    }

  private:
    // Picks the devices by their names in the drawer, as the user does.
    void chooseInTheDrawer(const QString& microphone, const QString& speaker) {
        CallSettingsRow row;
        QTRY_COMPARE_WITH_TIMEOUT(row.speakerCombo()->count(), 3, kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(CallPreferences::_instance().loaded(), kTimeoutMs);
        for (const auto& [combo, name] : {std::pair{row.microphoneCombo(), microphone},
                                          std::pair{row.speakerCombo(), speaker}}) {
            const int index = combo->findText(name);
            QVERIFY2(index >= 0, qPrintable(name));
            combo->setCurrentIndex(index);
            emit combo->activated(index);
        }
    }

    // Connects this side (with its microphone) to a far side with a tone,
    // and plays what comes from there.
    void hearTheFarSide(End& here, const std::shared_ptr<MediaStream>& own, End& there,
                        std::unique_ptr<MediaRenderer>& renderer) {
        const std::shared_ptr<MediaStream> tone = capture(*there.stack, &there.context);
        QVERIFY(tone);
        here.far = &there;
        there.far = &here;
        here.open(own);
        there.open(tone);
        negotiate(here, there);
        QVERIFY(QTest::qWaitFor([&] { return here.remote != nullptr; }, kTimeoutMs));
        QCOMPARE(devicesInUse(*_sound, QStringLiteral("sink-inputs"), QStringLiteral("sinks")),
                 QStringList{});  // nothing plays before the participant is rendered
        renderer = here.stack->makeRenderer();
        bool prepared = false;
        renderer->prepare([&] { prepared = true; });
        QVERIFY(QTest::qWaitFor([&] { return prepared; }, kTimeoutMs));
        renderer->setSource(here.remote);
    }

    // Connects this side to a far side with a tone, plays what comes from
    // there and waits until it plays on `sink` (and on nothing else), then
    // ends the call.
    void farSidePlaysOn(End& here, const std::shared_ptr<MediaStream>& own, const QString& sink) {
        GstWebRtcStack farStack(farSideOptions());
        End there;
        there.stack = &farStack;
        std::unique_ptr<MediaRenderer> renderer;
        hearTheFarSide(here, own, there, renderer);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            devicesInUse(*_sound, QStringLiteral("sink-inputs"), QStringLiteral("sinks")),
            QStringList{sink}, kTimeoutMs);
        renderer->release();
        closeConnection(here);
        closeConnection(there);
    }

    static void closeConnection(End& end) {
        bool closed = false;
        end.connection->close([&] { closed = true; });
        QVERIFY(QTest::qWaitFor([&] { return closed; }, kTimeoutMs));
        end.connection.reset();
    }

    std::unique_ptr<PrivateSoundServer> _sound;
    std::shared_ptr<FakePlainSettings> _settings;
    std::shared_ptr<LazyWebRtcStack> _stack;
};

int main(int argc, char** argv) {
    // PulseAudio's source, sink and device provider, the automatic ones for
    // the system default, what a call needs, the mixer and the voice
    // processing.
    return gstTestMain<QApplication, TestAudioDevicesLive>(
        argc, argv,
        "coreelements,app,audiotestsrc,audioconvert,audioresample,volume,opus,rtp,"
        "rtpmanager,webrtc,nice,dtls,srtp,pulseaudio,autodetect,audiomixer,webrtcdsp,"
        "level,inter");
}

#include "test_audio_devices_live.moc"
