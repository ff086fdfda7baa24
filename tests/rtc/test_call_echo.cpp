// The echo a laptop's speakers make in its microphone, cancelled: this
// client in a call with a libwebrtc participant, on a sound server of the
// test's own whose speaker is played back into the microphone at -6 dB
// beside the user's own voice (support/echo_room.h). With the voice
// processing on, the participant must hear its own voice come back at least
// 25 dB lower than with it off, and the user's voice within 3 dB of its
// level with it off.
#include <QTest>
#include <cmath>

#include "support/echo_room.h"
#include "support/node_server.h"

namespace {

// The canceller learns the room over the first seconds, then six are
// measured.
constexpr int kLearnMs = 6000;
constexpr int kMeasureMs = 6000;

}  // namespace

class TestCallEcho : public QObject {
    Q_OBJECT
  private slots:
    void voiceProcessingCancelsTheRoomsEcho() {
        NodeServer server("index.js");  // the call server on 27415 of this namespace
        QVERIFY(server.start());
        EchoRoom room(server.address(), QStringLiteral(VARNEL_CALL_PROBE),
                      QStringLiteral(VARNEL_CALL_PEER_SCRIPT));
        QString failure;
        const std::optional<EchoRoom::Heard> plain =
            room.measure(false, kLearnMs, kMeasureMs, &failure);
        QVERIFY2(plain, qPrintable(failure));
        const std::optional<EchoRoom::Heard> cleaned =
            room.measure(true, kLearnMs, kMeasureMs, &failure);
        QVERIFY2(cleaned, qPrintable(failure));

        const double enhancement = plain->echo - cleaned->echo;
        const double ownChange = cleaned->own - plain->own;
        qInfo(
            "own voice %.1f dB -> %.1f dB, echo %.1f dB -> %.1f dB: echo return loss "
            "enhancement %.1f dB",
            plain->own, cleaned->own, plain->echo, cleaned->echo, enhancement);
        QVERIFY2(plain->echo > plain->own - 10, "the room carries no echo to cancel");
        QVERIFY2(
            enhancement >= 25,
            qPrintable(
                QStringLiteral("the echo is %1 dB lower, not 25").arg(enhancement, 0, 'f', 1)));
        QVERIFY2(
            std::abs(ownChange) <= 3,
            qPrintable(
                QStringLiteral("the user's own voice changed by %1 dB").arg(ownChange, 0, 'f', 1)));
    }
};

QTEST_GUILESS_MAIN(TestCallEcho)
#include "test_call_echo.moc"
