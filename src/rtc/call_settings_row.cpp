/*
 * Lets the user pick the call's devices and voice processing, with CallPreferences as the source
 * of what is shown. The constructor fills the boxes with the default row, loads the preferences
 * and asks the stack for devices, whose answer rebuilds the lists. A user's pick is written to
 * CallPreferences, while showPreferences() copies stored values back with the widgets' signals
 * blocked, so the two directions do not feed each other.
 */
#include "rtc/call_settings_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>

#include "rtc/call_preferences.h"
#include "rtc/rtc_seams.h"

namespace {

// Shows the chosen description, adding it when the system lists it no more
// (a device unplugged keeps its place until the user picks another).
void choose(QComboBox* combo, const QString& description) {
    int index = combo->findData(description);
    if (index < 0) {
        // The description serves as the label too, for lack of a device name. In a list of two
        // rows the added one gets index 3 - 1 = 2.
        combo->addItem(description, description);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

}  // namespace

CallSettingsRow::CallSettingsRow(QWidget* parent)
    : QWidget(parent),
      _microphone(new QComboBox(this)),
      _speaker(new QComboBox(this)),
      _processing(new QCheckBox(tr("Clean up my voice (echo, noise)"), this)) {
    setObjectName(QStringLiteral("callSettings"));
    _microphone->setObjectName(QStringLiteral("callMicrophone"));
    _microphone->setAccessibleName(tr("Microphone"));
    _speaker->setObjectName(QStringLiteral("callSpeaker"));
    _speaker->setAccessibleName(tr("Speaker"));
    _processing->setObjectName(QStringLiteral("callVoiceProcessing"));
    _processing->setToolTip(tr("Off for headsets or music"));
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(tr("Microphone"), _microphone);
    form->addRow(tr("Speaker"), _speaker);
    form->addRow(_processing);

    show({});
    CallPreferences& preferences = CallPreferences::_instance();
    // Connected before load(), so that a change it reports is shown.
    connect(&preferences, &CallPreferences::changed, this, &CallSettingsRow::showPreferences);
    preferences.load();
    if (const std::shared_ptr<WebRtcStack>& stack = rtcSeams().stack) {
        stack->listDevices(this, [this](const QList<AudioDevice>& devices) { show(devices); });
    }
    // activated comes from the user's picks, not from setCurrentIndex(), so filling the lists does
    // not overwrite the stored choice.
    connect(_microphone, &QComboBox::activated, this, [this](int index) {
        CallPreferences::_instance().setMicrophone(_microphone->itemData(index).toString());
    });
    connect(_speaker, &QComboBox::activated, this, [this](int index) {
        CallPreferences::_instance().setSpeaker(_speaker->itemData(index).toString());
    });
    connect(_processing, &QCheckBox::toggled, this,
            [](bool on) { CallPreferences::_instance().setVoiceProcessing(on); });
}

void CallSettingsRow::show(const QList<AudioDevice>& devices) {
    _devices = devices;
    for (QComboBox* combo : {_microphone, _speaker}) {
        const QSignalBlocker quiet(combo);
        // Clearing also drops a row that choose() added for an unlisted device; showPreferences()
        // below adds it again if it is still chosen.
        combo->clear();
        combo->addItem(tr("System default"), QString());
    }
    for (const AudioDevice& device : devices) {
        (device.microphone ? _microphone : _speaker)->addItem(device.name, device.description);
    }
    showPreferences();
}

void CallSettingsRow::showPreferences() {
    const MediaPreferences media = CallPreferences::_instance().media();
    const QSignalBlocker quietMicrophone(_microphone);
    const QSignalBlocker quietSpeaker(_speaker);
    // toggled fires for setChecked() too, so without this blocker showing a stored value would
    // write it back.
    const QSignalBlocker quietSwitch(_processing);
    choose(_microphone, media.microphone);
    choose(_speaker, media.speaker);
    _processing->setChecked(media.voiceProcessing);
}
