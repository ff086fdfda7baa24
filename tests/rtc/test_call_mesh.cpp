// A whole call through the reference servers, in a network namespace with
// only loopback: three of this client's participants (varnel_call_probe,
// each sending its own tone) and one on Chrome's libwebrtc
// (call-peer/call_peer.js). Everyone must hear everyone; a participant that
// crashes or leaves must be dropped by all; a latecomer must reach all.
#include <QTest>
#include <cmath>

#include "support/call_participant.h"
#include "support/node_server.h"

namespace {

// A departure shows within the stack's 10 s without any answer (libwebrtc:
// about 8 s); the rest is room for a loaded machine.
constexpr int kDepartureMs = 30000;
constexpr int kHearMs = 30000;

const QList<int> kTones{440, 660, 880, 1100, 1320};

QString tonesExcept(int own) {
    QStringList others;
    for (int tone : kTones) {
        if (tone != own) {
            others.append(QString::number(tone));
        }
    }
    return others.join(',');
}

// A line of "hears" that names this tone (within 5 %) at a sane level.
CallParticipant::Predicate hearsTone(int tone) {
    return [tone](const QVariantMap& line) {
        const double frequency = line.value("frequency").toDouble();
        const double level = line.value("level").toDouble();
        return std::abs(frequency - tone) <= tone * 0.05 && level > 0.05 && level < 0.5;
    };
}

CallParticipant::Predicate peersAre(QList<qint64> expected) {
    std::sort(expected.begin(), expected.end());
    return [expected](const QVariantMap& line) {
        QList<qint64> peers;
        for (const QVariant& peer : line.value("peers").toList()) {
            peers.append(peer.toLongLong());
        }
        std::sort(peers.begin(), peers.end());
        return peers == expected;
    };
}

qint64 idOf(const CallParticipant& participant) {
    const QList<QVariantMap> joined = participant.lines("joined");
    return joined.isEmpty() ? -1 : joined.last().value("id").toLongLong();
}

}  // namespace

class TestCallMesh : public QObject {
    Q_OBJECT
  private:
    bool startOurs(CallParticipant& participant, const NodeServer& server, int tone) {
        const bool started =
            participant.start(QStringLiteral(VARNEL_CALL_PROBE),
                              {"--chat", server.address(), "--frequency", QString::number(tone),
                               "--expect", tonesExcept(tone), "--name", participant.name()});
        return started &&
               participant.waitFor(
                   "joined",
                   [](const QVariantMap& line) { return line.value("id").toLongLong() > 0; },
                   kHearMs);
    }

    bool startLibwebrtc(CallParticipant& participant, int tone) {
        const bool started = participant.start(
            "node", {VARNEL_CALL_PEER_SCRIPT, "--server", "ws://127.0.0.1:27415/", "--frequency",
                     QString::number(tone), "--name", participant.name()});
        return started && participant.waitFor("joined", {}, kHearMs);
    }

  private slots:
    void threeClientsAndLibwebrtcShareACall() {
        NodeServer server("index.js");  // the call server on 27415 of this namespace
        QVERIFY(server.start());
        CallParticipant a("a"), b("b"), c("c"), web("web"), late("late");
        QVERIFY2(startOurs(a, server, 440), qPrintable(a.transcript()));
        QVERIFY2(startOurs(b, server, 660), qPrintable(b.transcript()));
        QVERIFY2(startOurs(c, server, 880), qPrintable(c.transcript()));
        QVERIFY2(startLibwebrtc(web, 1100), qPrintable(web.transcript()));

        // Everyone hears everyone else's tone.
        const QList<std::pair<CallParticipant*, QList<int>>> ears{{&a, {660, 880, 1100}},
                                                                  {&b, {440, 880, 1100}},
                                                                  {&c, {440, 660, 1100}},
                                                                  {&web, {440, 660, 880}}};
        for (const auto& [ear, tones] : ears) {
            for (int tone : tones) {
                QVERIFY2(ear->waitFor("hears", hearsTone(tone), kHearMs),
                         qPrintable(ear->name() + " never heard " + QString::number(tone) + ":\n" +
                                    ear->transcript()));
            }
        }

        // A participant that crashes is dropped by all the others.
        const qint64 crashed = idOf(c);
        c.kill();
        QVERIFY2(a.waitForLatest("peers", peersAre({idOf(b), idOf(web)}), kDepartureMs),
                 qPrintable(a.transcript()));
        QVERIFY2(b.waitForLatest("peers", peersAre({idOf(a), idOf(web)}), kDepartureMs),
                 qPrintable(b.transcript()));
        QVERIFY2(web.waitFor(
                     "gone",
                     [crashed](const QVariantMap& line) {
                         return line.value("peer").toLongLong() == crashed;
                     },
                     kDepartureMs),
                 qPrintable(web.transcript()));

        // One that leaves cleanly likewise.
        const qint64 left = idOf(b);
        b.leave();
        QVERIFY2(a.waitForLatest("peers", peersAre({idOf(web)}), kDepartureMs),
                 qPrintable(a.transcript()));
        QVERIFY2(
            web.waitFor(
                "gone",
                [left](const QVariantMap& line) { return line.value("peer").toLongLong() == left; },
                kDepartureMs),
            qPrintable(web.transcript()));

        // A latecomer reaches everyone still there, both ways.
        QVERIFY2(startOurs(late, server, 1320), qPrintable(late.transcript()));
        QVERIFY2(late.waitForLatest("peers", peersAre({idOf(a), idOf(web)}), kHearMs),
                 qPrintable(late.transcript()));
        for (int tone : {440, 1100}) {
            QVERIFY2(late.waitFor("hears", hearsTone(tone), kHearMs),
                     qPrintable(late.transcript()));
        }
        QVERIFY2(a.waitFor("hears", hearsTone(1320), kHearMs), qPrintable(a.transcript()));
        QVERIFY2(web.waitFor("hears", hearsTone(1320), kHearMs), qPrintable(web.transcript()));
    }
};

QTEST_GUILESS_MAIN(TestCallMesh)
#include "test_call_mesh.moc"
