/*
 * Holds the call choices in memory and passes them between the settings file and the WebRTC stack.
 * load() fills the members when the stored values arrive; the setters update a member first, then
 * save it and emit changed(). Device and processing choices also go to the stack through apply(),
 * while volumes stay between this object and its readers.
 */
#include "rtc/call_preferences.h"

#include <QUrl>
#include <algorithm>

#include "rtc/rtc_seams.h"

namespace {

// Names are the participants' own: kept as one key each, percent-encoded so
// that no name makes a group or a key of its own.
QString volumeKey(const QString& name) {
    // The name "a/b" gives the key "call/volumes/a%2Fb"; load() undoes the encoding.
    return QString::fromLatin1(CallPreferences::kVolumesGroup) +
           QString::fromLatin1(QUrl::toPercentEncoding(name));
}

}  // namespace

void CallPreferences::load() {
    const std::shared_ptr<PlainSettings>& settings = rtcSeams().settings;
    // Without settings nothing is marked as loading, so a later call can still start the load.
    if (_loading || _loaded || !settings) {
        return;
    }
    _loading = true;
    settings->load(this, [this](const QVariantMap& values) {
        _loading = false;
        _loaded = true;
        _media.microphone = values.value(QString::fromLatin1(kMicrophoneKey)).toString();
        _media.speaker = values.value(QString::fromLatin1(kSpeakerKey)).toString();
        // Voice processing is on until the user has stored a choice.
        _media.voiceProcessing = values.value(QString::fromLatin1(kProcessingKey), true).toBool();
        const QString group = QString::fromLatin1(kVolumesGroup);
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it.key().startsWith(group)) {
                bool ok = false;
                const int percent = it.value().toInt(&ok);
                // A value that is not a number is skipped; taken as 0 it would silence that
                // participant.
                if (ok) {
                    const QString name =
                        QUrl::fromPercentEncoding(it.key().mid(group.size()).toLatin1());
                    _volumes[name] = std::clamp(percent, 0, 200);
                }
            }
        }
        apply();
        emit changed();
    });
}

void CallPreferences::setMicrophone(const QString& device) {
    _media.microphone = device;
    save(kMicrophoneKey, device.isEmpty() ? QVariant() : QVariant(device));
}

void CallPreferences::setSpeaker(const QString& device) {
    _media.speaker = device;
    save(kSpeakerKey, device.isEmpty() ? QVariant() : QVariant(device));
}

void CallPreferences::setVoiceProcessing(bool on) {
    _media.voiceProcessing = on;
    save(kProcessingKey, on);
}

int CallPreferences::volumeOf(const QString& name) const {
    const auto found = _volumes.find(name);
    // 0 is a real choice, a participant turned down fully, so a missing entry needs a value
    // outside 0 to 200.
    return found == _volumes.end() ? -1 : found->second;
}

void CallPreferences::setVolume(const QString& name, int percent) {
    if (name.isEmpty()) {
        return;
    }
    _volumes[name] = std::clamp(percent, 0, 200);
    if (const std::shared_ptr<PlainSettings>& settings = rtcSeams().settings) {
        // The clamped value is stored: a request for 250 is kept as 200.
        settings->save(volumeKey(name), _volumes[name]);
    }
    emit changed();
}

void CallPreferences::save(const char* key, const QVariant& value) {
    if (const std::shared_ptr<PlainSettings>& settings = rtcSeams().settings) {
        settings->save(QString::fromLatin1(key), value);
    }
    apply();
    emit changed();
}

void CallPreferences::apply() {
    // The whole set is sent each time, so a choice made while there was no stack goes along with
    // the next one.
    if (const std::shared_ptr<WebRtcStack>& stack = rtcSeams().stack) {
        stack->setPreferences(_media);
    }
}
