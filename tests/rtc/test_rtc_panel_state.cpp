// The call panel's state without widgets, against the fake WebRTC stack and
// the fake clock, with the test playing the call server and the far sides:
// the participants' rows (names, how each connection stands, who speaks),
// mute, deafen and volume reaching the media, a missing or failing
// microphone, and the bar's indicator.
#include <QTest>

#include "rtc/call_indicator.h"
#include "rtc/call_roster.h"
#include "rtc/rtc_handler.h"
#include "rtc/rtc_panel_state.h"
#include "support/fake_call_server.h"

namespace {

struct Call : FakeCallServer {
    _RTCPanelState state{[] {}};

    // Joins; the call server gives this client id 3 and the others.
    void joinWith(const QString& others) {
        state.join();
        acceptConnection();
        serverSends("serverResponse", QStringLiteral(R"({"id":3,"ids":[%1]})").arg(others));
    }
    FakePeerConnection* connection(int index) { return stack->connections.value(index).data(); }
    FakeRenderer* rendererOf(qint64 peer) {
        for (const auto& [id, connection] : state.rtcHandler().remoteConnections()) {
            if (id == peer) {
                return dynamic_cast<FakeRenderer*>(&connection->renderer());
            }
        }
        return nullptr;
    }
    // The far side's stream reaches this client and plays.
    std::shared_ptr<FakeMediaStream> streamFrom(int index) {
        auto stream =
            std::make_shared<FakeMediaStream>(QStringLiteral("far%1").arg(index), QStringList{"a"});
        connection(index)->emitRemoteStream(stream);
        settle();
        return stream;
    }
    QStringList rows() {
        QStringList out;
        for (const _RTCPanelState::Row& row : state.rows()) {
            out.append(row.name + ": " + row.status + (row.speaking ? " (speaking)" : ""));
        }
        return out;
    }
};

}  // namespace

class TestRtcPanelState : public QObject {
    Q_OBJECT
  private slots:
    void rowsFollowTheCall() {
        Call call;
        QVERIFY(call.state.rows().empty());
        call.joinWith("4,9");
        QCOMPARE(call.rows(), (QStringList{"You: microphone on", "Participant 4: connecting",
                                           "Participant 9: connecting"}));
        call.connection(0)->emitState(PeerConnectionState::Connecting);
        call.connection(1)->emitState(PeerConnectionState::Connected);
        call.settle();
        QCOMPARE(call.rows().mid(1),
                 (QStringList{"Participant 4: connecting", "Participant 9: connected"}));
        call.connection(1)->emitState(PeerConnectionState::Disconnected);
        QCOMPARE(call.rows().mid(1),
                 (QStringList{"Participant 4: connecting", "Participant 9: gone"}));
        call.settle();
        QCOMPARE(call.rows().mid(1), QStringList{"Participant 4: connecting"});
        call.state.leave();
        call.settle();
        QVERIFY(call.state.rows().empty());
    }

    // A connection that does not come up in 15 s; one that came up but whose
    // sound stopped arriving; both recover.
    void connectionsThatStall() {
        Call call;
        call.joinWith("4,9");
        call.connection(1)->emitState(PeerConnectionState::Connected);
        const auto stream = call.streamFrom(1);
        call.core.clock->advance(CallRoster::kConnectLimitMs - 1);
        QCOMPARE(call.rows().mid(1),
                 (QStringList{"Participant 4: connecting", "Participant 9: no audio"}));
        stream->emitLevel(0.0);  // sound (silence) arrives from 9
        call.core.clock->advance(1);
        QCOMPARE(call.rows().mid(1),
                 (QStringList{"Participant 4: could not connect", "Participant 9: connected"}));
        call.core.clock->advance(CallRoster::kNoAudioAfterMs);  // and stops
        QCOMPARE(call.rows().at(2), "Participant 9: no audio");
        stream->emitLevel(0.5);
        QCOMPARE(call.rows().at(2), "Participant 9: connected (speaking)");
        call.connection(0)->emitState(PeerConnectionState::Connected);
        QCOMPARE(call.rows().at(1), "Participant 4: connected");
    }

    // Speech is a level over the threshold, held a little after the last.
    void speakingIsHeldBriefly() {
        Call call;
        call.joinWith("4");
        call.connection(0)->emitState(PeerConnectionState::Connected);
        const auto stream = call.streamFrom(0);
        QVERIFY(stream->listened());
        stream->emitLevel(CallRoster::kSpeakingPeak / 2);
        QCOMPARE(call.rows().at(1), "Participant 4: connected");
        stream->emitLevel(0.2);
        call.core.clock->advance(CallRoster::kSpeakingHoldMs - 100);
        stream->emitLevel(0.001);  // a pause between words
        call.core.clock->advance(99);
        QCOMPARE(call.rows().at(1), "Participant 4: connected (speaking)");
        call.core.clock->advance(1);
        QCOMPARE(call.rows().at(1), "Participant 4: connected");

        call.stack->microphone->emitLevel(0.3);
        QCOMPARE(call.rows().at(0), "You: microphone on (speaking)");
        call.state.setMuted(true);
        QCOMPARE(call.rows().at(0), "You: muted");
        call.stack->microphone->emitLevel(0.3);
        QCOMPARE(call.rows().at(0), "You: muted");
    }

    void muteDeafenAndVolumeReachTheMedia() {
        Call call;
        call.joinWith("4,9");
        call.streamFrom(0);
        FakeRenderer* four = call.rendererOf(4);
        FakeRenderer* nine = call.rendererOf(9);
        QVERIFY(four && nine);
        QVERIFY(call.stack->microphone->enabled);

        call.state.setMuted(true);
        QVERIFY(!call.stack->microphone->enabled);
        QCOMPARE(call.rows().at(0), "You: muted");
        call.state.setMuted(false);
        QVERIFY(call.stack->microphone->enabled);

        call.state.setVolumePercent(4, 150);
        QCOMPARE(four->volume, 1.5);
        call.state.setVolumePercent(9, 500);  // at most 200 %
        QCOMPARE(nine->volume, 2.0);
        QCOMPARE(call.state.rows().at(2).volumePercent, 200);

        // Deafened: nothing plays and nothing is sent; undeafened, each
        // participant plays at the volume chosen and the microphone is back.
        call.state.setDeafened(true);
        QCOMPARE(four->volume, 0.0);
        QCOMPARE(nine->volume, 0.0);
        QVERIFY(!call.stack->microphone->enabled);
        QCOMPARE(call.rows().at(0), "You: deafened");
        call.state.setDeafened(false);
        QCOMPARE(four->volume, 1.5);
        QVERIFY(call.stack->microphone->enabled);

        // A participant who comes later plays at the current settings.
        call.state.setDeafened(true);
        call.serverSends("offer", R"({"fromID":6,"sdp":"offer of 6"})");
        QCOMPARE(call.rendererOf(6)->volume, 0.0);
    }

    // No microphone: the call is joined to listen, says why, and offers to try
    // again; trying again joins afresh with a microphone.
    void missingMicrophoneListensAndTriesAgain() {
        Call call;
        call.stack->microphoneFails = true;
        call.joinWith("4");
        QCOMPARE(call.state.microphoneProblem(), "Microphone unavailable: Could not open device.");
        QCOMPARE(call.rows(), (QStringList{"You: no microphone", "Participant 4: connecting"}));
        QCOMPARE(call.connection(0)->calls.first(), "createOffer");  // no track to send
        // A participant who offers to this client gets an answer.
        call.takeSent();
        call.serverSends("offer", R"({"fromID":7,"sdp":"offer of 7"})");
        QCOMPARE(call.takeSent().size(), 1);

        call.stack->microphoneFails = false;
        call.state.retryMicrophone();
        QVERIFY(call.state.inCall());
        call.acceptConnection();
        QCOMPARE(call.core.callTransportsMade(), 2);
        call.serverSends("serverResponse", R"({"id":8,"ids":[4]})");
        QCOMPARE(call.state.microphoneProblem(), QString());
        QCOMPARE(call.rows().at(0), "You: microphone on");
        QCOMPARE(call.stack->connections.last()->calls.first(), "addTrack audio microphone");
    }

    void microphoneFailingMidCall() {
        Call call;
        call.joinWith("4");
        call.stack->microphone->emitEnded("Device disconnected.");
        QCOMPARE(call.state.microphoneProblem(), "Microphone unavailable: Device disconnected.");
        QVERIFY(call.state.inCall());
        QCOMPARE(call.state.rows().size(), size_t(2));
    }

    // The bar's indicator: only while in a call with no call panel on screen.
    void indicatorShowsTheCallWhenNoPanelDoes() {
        Call call;
        int opened = 0;
        CallIndicator indicator(Qt::blue, [&] { ++opened; });
        QVERIFY(indicator.isHidden());
        call.joinWith("4,9");
        QVERIFY(!indicator.isHidden());
        QCOMPARE(indicator.text(), "In call · 2 others");
        call.state.setMuted(true);
        QCOMPARE(indicator.text(), "In call · 2 others · muted");
        QVERIFY(indicator.accessibleName().startsWith("In call"));
        CallRoster::_instance().panelShown(true);
        QVERIFY(indicator.isHidden());
        CallRoster::_instance().panelShown(false);
        indicator.click();
        QCOMPARE(opened, 1);
        call.state.leave();
        QVERIFY(indicator.isHidden());
    }
};

QTEST_MAIN(TestRtcPanelState)
#include "test_rtc_panel_state.moc"
