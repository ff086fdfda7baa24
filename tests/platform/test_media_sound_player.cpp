// The real sound player: the packaged chime is there, and neither a missing
// file nor a machine without audio output disturbs anything.
#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QTest>

#include "platform/media_sound_player.h"

class TestMediaSoundPlayer : public QObject {
    Q_OBJECT
  private slots:
    void chimeIsPackaged() {
        QFile chime(":/assets/message.mp3");
        QVERIFY(chime.open(QIODevice::ReadOnly));
        const QByteArray head = chime.read(3);
        // An MP3 starts with an ID3 tag or a frame sync.
        QVERIFY(head == "ID3" || (quint8(head[0]) == 0xff && (quint8(head[1]) & 0xe0) == 0xe0));
    }

    // The media backend reads the chime straight from the resources and plays
    // it to the end, sound card or not.
    void chimePlaysToTheEnd() {
        QAudioOutput output;
        QMediaPlayer player;
        player.setAudioOutput(&output);
        player.setSource(QUrl("qrc:/assets/message.mp3"));
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::EndOfMedia, 10000);
        QVERIFY(player.duration() > 100);
    }

    void playsRepeatedlyAndSurvivesMissingFiles_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("packaged chime") << "qrc:/assets/message.mp3";
        QTest::newRow("missing resource") << "qrc:/assets/none.mp3";
        QTest::newRow("missing file") << "file:///nonexistent/message.mp3";
    }
    void playsRepeatedlyAndSurvivesMissingFiles() {
        QFETCH(QString, source);
        MediaSoundPlayer player{QUrl(source), 0.25F};
        for (int i = 0; i < 3; ++i) {
            player.play();  // also while the previous one still plays
            QTest::qWait(50);
        }
        QTest::qWait(500);
    }
};

QTEST_GUILESS_MAIN(TestMediaSoundPlayer)
#include "test_media_sound_player.moc"
