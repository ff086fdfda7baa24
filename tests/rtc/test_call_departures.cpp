// Who counts as gone, in a real call through the reference servers, in a
// network namespace with only loopback: this client (varnel_call_probe) with
// two libwebrtc participants (call-peer/call_peer.js). One of them stops
// sending sound for 30 s, as a muted microphone or discontinuous
// transmission would, while its connection stays up: it must stay in the
// call all along and be heard again once it sends. The other is killed
// meanwhile: it must be dropped within about 10 s.
#include <QDeadlineTimer>
#include <QTest>
#include <cmath>

#include "support/call_participant.h"
#include "support/node_server.h"

namespace {

constexpr int kHearMs = 30000;
constexpr int kPauseMs = 30000;
// Killed 12 s into the pause: past any silence a watchdog on audio would
// allow, so the quiet one would be gone by then.
constexpr int kKillAfterMs = 12000;
// Nothing answers for 10 s, then the next check: 16 s leaves room for a
// loaded machine.
constexpr int kDropMs = 16000;

constexpr int kOwnTone = 440;
constexpr int kQuietTone = 1100;
constexpr int kDoomedTone = 1320;

qint64 idOf(const CallParticipant& participant) {
    const QList<QVariantMap> joined = participant.lines("joined");
    return joined.isEmpty() ? -1 : joined.last().value("id").toLongLong();
}

bool hearsTone(const QVariantMap& line, int tone) {
    return std::abs(line.value("frequency").toDouble() - tone) <= tone * 0.05 &&
           line.value("level").toDouble() > 0.05;
}

QList<qint64> peersOf(const QVariantMap& line) {
    QList<qint64> peers;
    for (const QVariant& peer : line.value("peers").toList()) {
        peers.append(peer.toLongLong());
    }
    std::sort(peers.begin(), peers.end());
    return peers;
}

// The lines of that event from the index `from` on.
QList<QVariantMap> linesFrom(const CallParticipant& participant, const QString& event,
                             qsizetype from) {
    return participant.lines(event).mid(from);
}

}  // namespace

class TestCallDepartures : public QObject {
    Q_OBJECT
  private slots:
    void quietParticipantStaysAndKilledOneIsDropped() {
        NodeServer server("index.js");  // the call server on 27415 of this namespace
        QVERIFY(server.start());
        CallParticipant quiet("quiet"), doomed("doomed"), ours("ours");
        for (auto [peer, tone] : {std::pair{&quiet, kQuietTone}, std::pair{&doomed, kDoomedTone}}) {
            QVERIFY2(
                peer->start("node", {VARNEL_CALL_PEER_SCRIPT, "--server", "ws://127.0.0.1:27415/",
                                     "--frequency", QString::number(tone), "--name", peer->name()}),
                qPrintable(peer->name()));
            QVERIFY2(peer->waitFor("joined", {}, kHearMs), qPrintable(peer->transcript()));
        }
        QVERIFY(ours.start(
            QStringLiteral(VARNEL_CALL_PROBE),
            {"--chat", server.address(), "--frequency", QString::number(kOwnTone), "--expect",
             QStringLiteral("%1,%2").arg(kQuietTone).arg(kDoomedTone), "--name", "ours"}));
        for (int tone : {kQuietTone, kDoomedTone}) {
            QVERIFY2(ours.waitFor(
                         "hears", [tone](const QVariantMap& line) { return hearsTone(line, tone); },
                         kHearMs),
                     qPrintable(ours.transcript()));
        }
        const qint64 quietId = idOf(quiet);
        const qint64 doomedId = idOf(doomed);
        const QList<qint64> both = std::min(quietId, doomedId) == quietId
                                       ? QList<qint64>{quietId, doomedId}
                                       : QList<qint64>{doomedId, quietId};
        QVERIFY2(
            ours.waitForLatest(
                "peers", [&](const QVariantMap& line) { return peersOf(line) == both; }, kHearMs),
            qPrintable(ours.transcript()));

        // The quiet one stops sending sound.
        const qsizetype peersMark = ours.lines("peers").size();
        quiet.send("{\"do\":\"pause\"}\n");
        QVERIFY2(quiet.waitFor("paused", {}, kHearMs), qPrintable(quiet.transcript()));
        QDeadlineTimer pauseEnds(kPauseMs);
        QTest::qWait(2000);  // what was on its way has been played
        const qsizetype silentMark = ours.lines("hears").size();

        // Meanwhile the other one crashes.
        QTest::qWait(kKillAfterMs - 2000);
        doomed.kill();
        QDeadlineTimer drop;
        drop.setRemainingTime(kDropMs);
        QVERIFY2(
            ours.waitForLatest(
                "peers", [&](const QVariantMap& line) { return !peersOf(line).contains(doomedId); },
                kDropMs),
            qPrintable("the killed participant was not dropped in time:\n" + ours.transcript()));
        qInfo("The killed participant was dropped %lld ms after its end",
              qint64(kDropMs - drop.remainingTime()));

        QTest::qWait(int(pauseEnds.remainingTime()));
        for (const QVariantMap& line : linesFrom(ours, "hears", silentMark)) {
            QVERIFY2(!hearsTone(line, kQuietTone),
                     qPrintable("the paused participant was heard:\n" + ours.transcript()));
        }
        for (const QVariantMap& line : linesFrom(ours, "peers", peersMark)) {
            QVERIFY2(peersOf(line).contains(quietId),
                     qPrintable("the quiet participant was dropped:\n" + ours.transcript()));
        }

        // It speaks again and is heard, still in the call.
        const qsizetype resumeMark = ours.lines("hears").size();
        quiet.send("{\"do\":\"resume\"}\n");
        QVERIFY2(quiet.waitFor("resumed", {}, kHearMs), qPrintable(quiet.transcript()));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const QVariantMap& line : linesFrom(ours, "hears", resumeMark)) {
                             if (hearsTone(line, kQuietTone)) {
                                 return true;
                             }
                         }
                         return false;
                     },
                     kHearMs),
                 qPrintable("the quiet participant was not heard again:\n" + ours.transcript()));
        QVERIFY2(ours.lines("peers").last().value("peers").toList().contains(quietId),
                 qPrintable(ours.transcript()));
        // And it never took this client for gone either.
        const qint64 ownId = idOf(ours);
        for (const QVariantMap& line : quiet.lines("gone")) {
            QVERIFY2(line.value("peer").toLongLong() != ownId, qPrintable(quiet.transcript()));
        }
    }
};

QTEST_GUILESS_MAIN(TestCallDepartures)
#include "test_call_departures.moc"
