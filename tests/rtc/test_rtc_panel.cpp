// The call panel against a fake WebRTC stack, with the test playing the call
// server: which button is highlighted, that joining and leaving happen once,
// remote views following the participants, and a panel shown again during a
// call taking over the redraws.
#include <QAbstractButton>
#include <QTest>

#include <QSlider>

#include "rtc/media_view.h"
#include "rtc/participant_row_view.h"
#include "rtc/rtc_handler.h"
#include "rtc/rtc_panel.h"
#include "support/fake_call_server.h"

namespace {

const QColor kAccent = QColor::fromRgba(0xFF4463B3);

using CallFixture = FakeCallServer;

// A panel on screen (its first drawing reaches the call handler).
std::unique_ptr<RTCPanel> shownPanel() {
    auto panel = std::make_unique<RTCPanel>(kAccent);
    panel->resize(300, 300);
    panel->show();
    return panel;
}

QList<qint64> viewed(const RTCPanel& panel) {
    QList<qint64> ids;
    for (const MediaView* view : panel.remoteViews()) {
        ids.append(view->participant());
        if (view->width() != 0 || view->height() != 0) {
            ids.append(-999);  // a remote view must take no room
        }
    }
    return ids;
}

bool joinHighlighted(const RTCPanel& panel) {
    return panel.joinFill().rgba() == kAccent.rgba() && panel.leaveFill().alpha() == 0;
}

bool leaveHighlighted(const RTCPanel& panel) {
    return panel.leaveFill().rgba() == kAccent.rgba() && panel.joinFill().alpha() == 0;
}

}  // namespace

class TestRtcPanel : public QObject {
    Q_OBJECT
  private slots:
    void freshPanelOffersToJoin() {
        CallFixture call;
        RTCPanel unshown(kAccent);
        QVERIFY(joinHighlighted(unshown));
        const auto panel = shownPanel();
        QVERIFY(joinHighlighted(*panel));
        QCOMPARE(panel->joinButton()->text(), "Join Call");
        QCOMPARE(panel->leaveButton()->text(), "Leave Call");
        QVERIFY(panel->joinButton()->isEnabled() && panel->leaveButton()->isEnabled());
        // The application's text style, not the chat's font settings.
        QCOMPARE(panel->joinButton()->font(), QApplication::font());
        QVERIFY(viewed(*panel).isEmpty());
    }

    // The first showing gets the stack ready for a join, with the call's
    // configuration, once per panel; the microphone waits for the join.
    void firstShowingPreparesTheStack() {
        CallFixture call;
        RTCPanel unshown(kAccent);
        call.settle();
        QCOMPARE(call.stack->prepares, 0);
        const auto panel = shownPanel();
        call.settle();
        QCOMPARE(call.stack->prepares, 1);
        QCOMPARE(call.stack->lastPrepared, RemoteConnection::configuration());
        panel->hide();
        panel->show();
        call.settle();
        QCOMPARE(call.stack->prepares, 1);
        QCOMPARE(call.stack->captures, 0);
        QTest::mouseClick(panel->joinButton(), Qt::LeftButton);
        call.settle();
        QCOMPARE(call.stack->prepares, 1);
    }

    void joinOnceLeaveOnlyWhenIn() {
        CallFixture call;
        const auto panel = shownPanel();
        QTest::mouseClick(panel->leaveButton(), Qt::LeftButton);  // not in a call
        call.settle();
        QCOMPARE(call.core.callTransportsMade(), 0);
        QVERIFY(joinHighlighted(*panel));

        QTest::mouseClick(panel->joinButton(), Qt::LeftButton);
        QTest::mouseClick(panel->joinButton(), Qt::LeftButton);
        call.settle();
        QCOMPARE(call.core.callTransportsMade(), 1);
        QVERIFY(leaveHighlighted(*panel));

        QTest::mouseClick(panel->leaveButton(), Qt::LeftButton);
        call.settle();
        QVERIFY(joinHighlighted(*panel));
        QVERIFY(!RTCHandler::_instance({}).inCall);
        QTest::mouseClick(panel->leaveButton(), Qt::LeftButton);
        QTest::mouseClick(panel->joinButton(), Qt::LeftButton);
        call.settle();
        QCOMPARE(call.core.callTransportsMade(), 2);  // a new call
    }

    void remoteViewsFollowTheConnections() {
        CallFixture call;
        const auto panel = shownPanel();
        panel->enterCall();
        call.acceptConnection();
        call.serverSends("serverResponse", R"({"id":3,"ids":[9,4]})");
        QCOMPARE(viewed(*panel), (QList<qint64>{9, 4}));
        // A later participant offers to us: entered after the others.
        call.serverSends("offer", R"({"fromID":6,"sdp":"offer of 6"})");
        QCOMPARE(viewed(*panel), (QList<qint64>{9, 4, 6}));
        // The first one's connection fails: disposed, its view goes.
        call.stack->connections.value(0)->emitState(PeerConnectionState::Failed);
        call.settle();
        QCOMPARE(viewed(*panel), (QList<qint64>{4, 6}));

        panel->leaveCall();
        call.settle();
        QVERIFY(viewed(*panel).isEmpty());
        QVERIFY(joinHighlighted(*panel));
    }

    // No microphone (missing or refused): the call is joined to listen, the
    // panel says why with "Try again", and the user can still leave and join
    // again.
    void noMicrophoneStillLetsTheUserLeave() {
        CallFixture call;
        call.stack->microphoneFails = true;
        const auto panel = shownPanel();
        QVERIFY(panel->retryButton()->isHidden());
        panel->enterCall();
        call.acceptConnection();
        call.serverSends("serverResponse", R"({"id":3,"ids":[4,9]})");
        QCOMPARE(viewed(*panel), (QList<qint64>{4, 9}));
        QCOMPARE(panel->microphoneProblem(), "Microphone unavailable: Could not open device.");
        QVERIFY(!panel->retryButton()->isHidden());
        QVERIFY(leaveHighlighted(*panel));
        QTest::mouseClick(panel->leaveButton(), Qt::LeftButton);
        call.settle();
        QVERIFY(joinHighlighted(*panel));
        QCOMPARE(panel->microphoneProblem(), QString());
        call.stack->microphoneFails = false;
        QTest::mouseClick(panel->joinButton(), Qt::LeftButton);
        call.acceptConnection();
        call.serverSends("serverResponse", R"({"id":5,"ids":[4]})");
        QCOMPARE(viewed(*panel), QList<qint64>{4});
    }

    // The participants under the buttons, the user first; mute and deafen by
    // button and by shortcut; a volume slider per participant.
    void participantsAndControls() {
        CallFixture call;
        const auto panel = shownPanel();
        QVERIFY(panel->participantRows().empty());
        QVERIFY(!panel->muteButton()->isVisible());
        panel->enterCall();
        call.acceptConnection();
        call.core.serverEvent("\"usernameSend\",\"ann\"");
        call.serverSends("serverResponse", R"({"id":3,"ids":[]})");
        call.serverSends("offer", R"({"fromID":6,"sdp":"o6","name":"<b>Bea</b>"})");
        const std::vector<ParticipantRowView*> rows = panel->participantRows();
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0]->nameText(), "You");
        QCOMPARE(rows[0]->statusText(), "microphone on");
        QVERIFY(!rows[0]->volume());
        QCOMPARE(rows[1]->nameText(), "<b>Bea</b>");
        QCOMPARE(rows[1]->statusText(), "connecting");
        QCOMPARE(rows[1]->volume()->accessibleName(), "Volume of <b>Bea</b>");
        QVERIFY(panel->muteButton()->accessibleName().contains("Ctrl+Shift+M"));

        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel.get()));
        QTest::keyClick(panel.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!call.stack->microphone->enabled);
        QCOMPARE(panel->participantRows()[0]->statusText(), "muted");
        QCOMPARE(panel->muteButton()->text(), "Unmute");
        QTest::mouseClick(panel->muteButton(), Qt::LeftButton);
        QVERIFY(call.stack->microphone->enabled);
        QTest::keyClick(panel.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(panel->participantRows()[0]->statusText(), "deafened");
        QCOMPARE(call.stack->renderers.last()->volume, 0.0);
        QTest::mouseClick(panel->deafenButton(), Qt::LeftButton);
        panel->participantRows()[1]->volume()->setValue(50);
        QCOMPARE(call.stack->renderers.last()->volume, 0.5);
    }

    // The call region under the channel list is short. However many
    // participants come, "Leave Call" keeps the place it had before the
    // join, at the panel's foot, and no button is squeezed or cut off: users
    // (and scripted clicks) find it where they saw it.
    void leaveCallKeepsItsPlaceInAShortPanel_data() {
        QTest::addColumn<int>("height");
        QTest::newRow("short region") << 160;
        QTest::newRow("tall region") << 400;
    }
    void leaveCallKeepsItsPlaceInAShortPanel() {
        QFETCH(int, height);
        CallFixture call;
        const auto panel = shownPanel();
        panel->resize(230, height);
        QCoreApplication::processEvents();
        const QRect before = panel->leaveButton()->geometry();
        panel->enterCall();
        call.acceptConnection();
        call.serverSends("serverResponse", R"({"id":3,"ids":[4,9]})");
        call.serverSends("offer", R"({"fromID":6,"sdp":"o6","name":"Bea"})");
        QCOMPARE(panel->participantRows().size(), size_t(4));
        QTRY_COMPARE(panel->leaveButton()->geometry(), before);
        for (const QAbstractButton* button : {panel->joinButton(), panel->leaveButton(),
                                              panel->muteButton(), panel->deafenButton()}) {
            QVERIFY2(button->height() >= button->sizeHint().height(),
                     qPrintable(button->text() + " is squeezed"));
            const QRect placed(button->mapTo(panel.get(), QPoint(0, 0)), button->size());
            QVERIFY2(panel->rect().contains(placed), qPrintable(button->text() + " is cut off"));
        }
    }

    // The channel panel hidden during a call: its call panel goes, the call
    // goes on, redraws meanwhile do no harm, and the next panel shown takes
    // over the redraws.
    void panelShownAgainPicksUpTheCall() {
        CallFixture call;
        auto first = shownPanel();
        first->enterCall();
        call.acceptConnection();
        call.serverSends("serverResponse", R"({"id":3,"ids":[4,9]})");
        first.reset();
        call.stack->connections.value(0)->emitState(PeerConnectionState::Failed);
        call.settle();  // a redraw with no panel shown
        QVERIFY(RTCHandler::_instance({}).inCall);

        const auto second = shownPanel();
        QVERIFY(leaveHighlighted(*second));
        QCOMPARE(viewed(*second), QList<qint64>{9});
        call.serverSends("offer", R"({"fromID":6,"sdp":"offer of 6"})");
        QCOMPARE(viewed(*second), (QList<qint64>{9, 6}));
        call.stack->connections.value(1)->emitState(PeerConnectionState::Disconnected);
        call.settle();
        QCOMPARE(viewed(*second), QList<qint64>{6});
    }
};

QTEST_MAIN(TestRtcPanel)
#include "test_rtc_panel.moc"
