#pragma once

#include <QObject>
#include <QString>
#include <map>

#include "data/process_singleton.h"
#include "rtc/web_rtc_stack.h"

// The user's choices for calls, kept in the plain settings file (the seam
// in rtc_seams.h) across runs: the microphone and the speaker (empty: the
// system's default), the voice processing switch, and each participant's
// volume by the name they give. Loaded once, off the UI thread, at the
// first use; each change is saved at once and reaches the stack, which
// applies it from the next join. No widgets.
class CallPreferences : public QObject {
    Q_OBJECT
  public:
    static CallPreferences& _instance() { return ProcessSingleton<CallPreferences>::get(); }

    static constexpr const char* kMicrophoneKey = "call/microphone";
    static constexpr const char* kSpeakerKey = "call/speaker";
    static constexpr const char* kProcessingKey = "call/voiceProcessing";
    static constexpr const char* kVolumesGroup = "call/volumes/";

    // Starts the load (once); changed() follows when it has come.
    void load();
    bool loaded() const { return _loaded; }

    MediaPreferences media() const { return _media; }
    void setMicrophone(const QString& device);
    void setSpeaker(const QString& device);
    void setVoiceProcessing(bool on);
    // A participant's volume in percent, or -1 when none was kept.
    int volumeOf(const QString& name) const;
    void setVolume(const QString& name, int percent);

  signals:
    void changed();

  private:
    friend class ProcessSingleton<CallPreferences>;
    CallPreferences() = default;
    void save(const char* key, const QVariant& value);
    void apply();

    bool _loading = false;
    bool _loaded = false;
    MediaPreferences _media;
    std::map<QString, int> _volumes;
};
