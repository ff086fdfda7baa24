// The real sound player on QtMultimedia's GStreamer backend: the packaged chime
// is there and plays, a play while the sound is heard starts it over, and a
// missing or unplayable file disturbs nothing.
//
// The test plays in a GStreamer of its own (see main): only the plugins it
// plays with, and a fake audio sink that keeps time like a sound card. Whatever
// else is installed (sound server and sinks, camera and GPU device providers)
// and whether a sound server runs take no part, and none of them leaves
// allocations behind for the leak checker of the sanitizer build.
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QList>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/media_sound_player.h"

namespace {

const QUrl kChime(QStringLiteral("qrc:/assets/message.mp3"));
constexpr float kVolume = 0.25F;
constexpr int kTimeoutMs = 10000;

// Silence as 8 kHz 8-bit mono PCM in a WAV file.
QByteArray silenceWav(int milliseconds) {
    constexpr quint32 kRate = 8000;
    const quint32 samples = kRate * quint32(milliseconds) / 1000;
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << kRate << kRate << quint16(1) << quint16(8);
    out.writeRawData("data", 4);
    out << samples;
    wav.append(QByteArray(qsizetype(samples), char(0x80)));  // unsigned samples: 0x80 is silence
    return wav;
}

// Plays, and tells whether play() came back without handling a single event,
// that is without waiting for the media in an event loop of its own.
bool playsWithoutWaiting(MediaSoundPlayer& sound) {
    QObject context;
    bool eventHandled = false;
    QTimer::singleShot(0, &context, [&eventHandled] { eventHandled = true; });
    sound.play();
    return !eventHandled;
}

// How often the reported position went back to the start of the sound.
int backToStart(const QSignalSpy& positions) {
    int count = 0;
    qint64 last = 0;
    for (const QList<QVariant>& arguments : positions) {
        const qint64 position = arguments.at(0).toLongLong();
        if (position == 0 && last > 0) {
            ++count;
        }
        last = position;
    }
    return count;
}

int statusCount(const QSignalSpy& statuses, QMediaPlayer::MediaStatus status) {
    int count = 0;
    for (const QList<QVariant>& arguments : statuses) {
        count += arguments.at(0).value<QMediaPlayer::MediaStatus>() == status ? 1 : 0;
    }
    return count;
}

QList<QMediaPlayer::PlaybackState> states(const QSignalSpy& changes) {
    QList<QMediaPlayer::PlaybackState> result;
    for (const QList<QVariant>& arguments : changes) {
        result.append(arguments.at(0).value<QMediaPlayer::PlaybackState>());
    }
    return result;
}

}  // namespace

class TestMediaSoundPlayer : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QVERIFY(_files.isValid());
        // A second: a play while it sounds lands long before its end. The
        // packaged chime is too short for that.
        QFile second(_files.filePath("second.wav"));
        QVERIFY(second.open(QIODevice::WriteOnly));
        QVERIFY(second.write(silenceWav(1000)) > 0);
        _second = QUrl::fromLocalFile(second.fileName());
    }

    void chimeIsPackaged() {
        QFile chime(":/assets/message.mp3");
        QVERIFY(chime.open(QIODevice::ReadOnly));
        const QByteArray head = chime.read(3);
        // An MP3 starts with an ID3 tag or a frame sync.
        QVERIFY(head == "ID3" || (quint8(head[0]) == 0xff && (quint8(head[1]) & 0xe0) == 0xe0));
    }

    // The media backend reads the chime straight from the resources and plays
    // it to the end, at the volume given.
    void chimePlaysToTheEnd() {
        MediaSoundPlayer sound{kChime, kVolume};
        const QMediaPlayer& media = sound.mediaPlayer();
        QCOMPARE(media.audioOutput()->volume(), kVolume);
        QVERIFY(playsWithoutWaiting(sound));
        QTRY_COMPARE_WITH_TIMEOUT(media.mediaStatus(), QMediaPlayer::EndOfMedia, kTimeoutMs);
        QVERIFY(media.duration() > 100);
        QCOMPARE(media.error(), QMediaPlayer::NoError);
    }

    // Every play starts the sound from its beginning: one while it is heard
    // takes it back to the start without stopping it, so it ends once, after
    // the last play; one after the end plays it again.
    void playStartsFromTheBeginning_data() {
        QTest::addColumn<int>("whileSounding");
        QTest::addColumn<int>("afterTheEnd");
        QTest::newRow("once") << 0 << 0;
        QTest::newRow("again while sounding") << 1 << 0;
        QTest::newRow("three times while sounding") << 2 << 0;
        QTest::newRow("again after the end") << 0 << 1;
        QTest::newRow("again while sounding, then after the end") << 1 << 1;
    }
    void playStartsFromTheBeginning() {
        QFETCH(int, whileSounding);
        QFETCH(int, afterTheEnd);
        MediaSoundPlayer sound{_second, kVolume};
        const QMediaPlayer& media = sound.mediaPlayer();
        QSignalSpy positions(&media, &QMediaPlayer::positionChanged);
        QSignalSpy playback(&media, &QMediaPlayer::playbackStateChanged);
        QSignalSpy statuses(&media, &QMediaPlayer::mediaStatusChanged);

        // The plays while sounding go in as soon as the sound is heard to move.
        int pending = whileSounding;
        QObject context;
        connect(&media, &QMediaPlayer::positionChanged, &context, [&](qint64 position) {
            if (position > 0 && pending > 0) {
                --pending;
                sound.play();
            }
        });

        for (int round = 0; round <= afterTheEnd; ++round) {
            QVERIFY(playsWithoutWaiting(sound));
            QTRY_COMPARE_WITH_TIMEOUT(statusCount(statuses, QMediaPlayer::EndOfMedia), round + 1,
                                      kTimeoutMs);
        }

        QCOMPARE(pending, 0);
        QCOMPARE(backToStart(positions), whileSounding + afterTheEnd);
        QCOMPARE(statusCount(statuses, QMediaPlayer::EndOfMedia), 1 + afterTheEnd);
        QList<QMediaPlayer::PlaybackState> expected;
        for (int round = 0; round <= afterTheEnd; ++round) {
            expected << QMediaPlayer::PlayingState << QMediaPlayer::StoppedState;
        }
        QCOMPARE(states(playback), expected);
        QCOMPARE(media.error(), QMediaPlayer::NoError);
    }

    // A sound that cannot be played leaves the player on invalid media, and
    // play() returns at once, the first time and after the failure.
    void unplayableSoundFailsQuietly_data() {
        QTest::addColumn<QUrl>("source");
        QTest::newRow("missing resource") << QUrl(QStringLiteral("qrc:/assets/none.mp3"));
        QTest::newRow("missing file") << QUrl(QStringLiteral("file:///nonexistent/message.mp3"));
        QTest::newRow("not a sound") << QUrl::fromLocalFile(QStringLiteral(__FILE__));
    }
    void unplayableSoundFailsQuietly() {
        QFETCH(QUrl, source);
        MediaSoundPlayer sound{source, kVolume};
        const QMediaPlayer& media = sound.mediaPlayer();
        QSignalSpy statuses(&media, &QMediaPlayer::mediaStatusChanged);

        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(playsWithoutWaiting(sound));
            QTRY_COMPARE_WITH_TIMEOUT(media.mediaStatus(), QMediaPlayer::InvalidMedia, kTimeoutMs);
        }

        QCOMPARE(statusCount(statuses, QMediaPlayer::LoadedMedia), 0);
        QCOMPARE(statusCount(statuses, QMediaPlayer::BufferedMedia), 0);
        QCOMPARE(statusCount(statuses, QMediaPlayer::EndOfMedia), 0);
        QCOMPARE(media.position(), qint64(0));
    }

  private:
    QTemporaryDir _files;
    QUrl _second;
};

int main(int argc, char** argv) {
    // GStreamer reads these once, when QtMultimedia starts it. Its plugin
    // registry lives in a folder of the test's own, as it lists only the
    // plugins allowed here.
    QTemporaryDir gstreamer;
    if (!gstreamer.isValid()) {
        qCritical("no temporary folder for the GStreamer registry");
        return 1;
    }
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qputenv("GST_REGISTRY", QFile::encodeName(gstreamer.filePath("registry.bin")));
    // Sources and parsing (coreelements, typefindfunctions, app for resources,
    // playback), the two formats played here (mpg123 and audioparsers for the
    // MP3 chime, wavparse for the WAV), the audio chain QtMultimedia builds
    // (audioconvert, audioresample, volume, autodetect) with the fake sink
    // (debugutilsbad), and the video chain it builds for every player
    // (videoconvertscale).
    qputenv("GST_PLUGIN_LOADING_WHITELIST",
            "coreelements,typefindfunctions,app,playback,mpg123,audioparsers,wavparse,"
            "audioconvert,audioresample,volume,autodetect,debugutilsbad,videoconvertscale");
    // autoaudiosink takes the fake sink, which plays in real time.
    qputenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX");
    // QtMultimedia lists its audio devices through PulseAudio: a running sound
    // server would make it ask for a PulseAudio sink instead of autoaudiosink.
    qputenv("PULSE_SERVER", "unix:/nonexistent/varnel-no-sound-server");

    QCoreApplication app(argc, argv);
    TestMediaSoundPlayer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_media_sound_player.moc"
