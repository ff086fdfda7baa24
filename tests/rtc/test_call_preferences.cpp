// The call's preferences against fake plain settings and a fake stack: what
// was kept reaches the stack once loaded (defaults for what was not), each
// choice made in the drawer's row is saved and reaches the stack, and a
// participant's volume is kept by the name they give and applies when that
// name comes again.
#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "rtc/call_preferences.h"
#include "rtc/call_roster.h"
#include "rtc/call_settings_row.h"
#include "rtc/rtc_handler.h"
#include "support/fake_call_server.h"

// The tests run the real preferences, roster and handler singletons against a FakeCallServer,
// built first in each test. What it keeps or offers is filled in before load() or the settings row
// asks for it. Loading finishes on the event loop, so each test waits for loaded() before relying
// on the kept values.
class TestCallPreferences : public QObject {
    Q_OBJECT
  private slots:
    void keptChoicesReachTheStack_data() {
        QTest::addColumn<QVariantMap>("kept");
        QTest::addColumn<QString>("microphone");
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<bool>("processing");
        QTest::newRow("nothing kept: defaults") << QVariantMap() << ""
                                                << "" << true;
        QTest::newRow("devices and processing off")
            << QVariantMap{{"call/microphone", "pulsesrc device=\"usb\""},
                           {"call/speaker", "pulsesink device=\"hdmi\""},
                           {"call/voiceProcessing", false}}
            << "pulsesrc device=\"usb\""
            << "pulsesink device=\"hdmi\"" << false;
        // A settings store can hand a boolean back as text. "false" is a non-empty string but must
        // still count as off.
        QTest::newRow("processing kept as text")
            << QVariantMap{{"call/voiceProcessing", "false"}} << ""
            << "" << false;
    }
    void keptChoicesReachTheStack() {
        QFETCH(QVariantMap, kept);
        QFETCH(QString, microphone);
        QFETCH(QString, speaker);
        QFETCH(bool, processing);
        FakeCallServer call;
        call.settings->values = kept;
        CallPreferences& preferences = CallPreferences::_instance();
        preferences.load();
        preferences.load();              // once
        // No events have run yet, so an answer given inside load() would fail here. QTRY_VERIFY
        // then runs the loop until it comes.
        QVERIFY(!preferences.loaded());  // answered later, off the call
        QTRY_VERIFY(preferences.loaded());
        QCOMPARE(call.settings->loads, 1);
        // The two load() calls lead to one read and one application to the stack.
        QCOMPARE(call.stack->preferences.size(), 1);
        const MediaPreferences applied = call.stack->preferences.last();
        QCOMPARE(applied.microphone, microphone);
        QCOMPARE(applied.speaker, speaker);
        QCOMPARE(applied.voiceProcessing, processing);
    }

    void rowChoicesAreSavedAndApplied() {
        FakeCallServer call;
        // The flag sorts the devices: one microphone and two speakers. With "System default" first
        // in each list, the combos hold 2 and 3 entries.
        call.stack->devices = {{"USB Mic", "pulsesrc device=\"usb\"", true},
                               {"HDMI", "pulsesink device=\"hdmi\"", false},
                               {"Headset", "pulsesink device=\"headset\"", false}};
        CallSettingsRow row;
        QTRY_COMPARE(row.speakerCombo()->count(), 3);
        QCOMPARE(row.microphoneCombo()->itemText(0), "System default");
        QCOMPARE(row.speakerCombo()->itemText(0), "System default");
        QCOMPARE(row.microphoneCombo()->count(), 2);
        QTRY_VERIFY(CallPreferences::_instance().loaded());
        QVERIFY(row.processingSwitch()->isChecked());

        // setCurrentIndex does not emit activated, which Qt keeps for the user's own choice, so
        // the test emits it. Index 2 is the headset, after the default and HDMI.
        row.speakerCombo()->setCurrentIndex(2);
        emit row.speakerCombo()->activated(2);
        row.processingSwitch()->setChecked(false);
        QCOMPARE(call.settings->values.value("call/speaker"), "pulsesink device=\"headset\"");
        QCOMPARE(call.settings->values.value("call/voiceProcessing"), false);
        QCOMPARE(call.stack->preferences.last().speaker, "pulsesink device=\"headset\"");
        QVERIFY(!call.stack->preferences.last().voiceProcessing);

        // Back to the default: nothing is kept for it.
        emit row.speakerCombo()->activated(0);
        // The combo still stands at index 2, so the choice must come from the signal's argument.
        // The default removes the key instead of storing an empty value.
        QVERIFY(!call.settings->values.contains("call/speaker"));
        QCOMPARE(call.stack->preferences.last().speaker, QString());
    }

    void volumeIsKeptByName() {
        FakeCallServer call;
        // The name is percent-encoded as UTF-8 in the key: "é" becomes %C3%A9 and "/" becomes %2F,
        // so a slash in a name cannot split the key.
        call.settings->values = {{"call/volumes/B%C3%A9a%2F1", 40}};
        CallPreferences::_instance().load();
        QTRY_VERIFY(CallPreferences::_instance().loaded());
        RTCHandler& rtc = RTCHandler::_instance({});
        rtc.inCall = true;
        rtc.enterCall();
        call.acceptConnection();
        call.serverSends("serverResponse", R"({"id":3,"ids":[]})");
        call.serverSends("offer", R"({"fromID":6,"sdp":"o6","name":"Béa/1"})");
        call.settle();
        QCOMPARE(CallRoster::_instance().volumePercent(6), 40);
        // The kept 40 percent reaches the renderer as the factor 0.4.
        QCOMPARE(call.stack->renderers.last()->volume, 0.4);

        call.serverSends("offer", R"({"fromID":7,"sdp":"o7","name":"Cy"})");
        call.settle();
        QCOMPARE(CallRoster::_instance().volumePercent(7), CallRoster::kDefaultVolumePercent);
        // The volume is set by id 7 but saved under the name from that peer's offer, and 150 is
        // kept uncapped.
        rtc.setVolumePercent(7, 150);
        QCOMPARE(call.settings->values.value("call/volumes/Cy"), 150);
        rtc.leaveCall();
        rtc.inCall = false;
    }
};

// The settings row is a widget, so this needs QTEST_MAIN's full application, not the guiless one.
QTEST_MAIN(TestCallPreferences)
#include "test_call_preferences.moc"
