#pragma once

#include <QList>

#include "rtc/web_rtc_stack.h"

// The system's microphones and speakers as GStreamer's device monitor sees
// them (Audio/Source, Audio/Sink), each with the description of the element
// that opens it (e.g. `pulsesrc device="alsa_input.usb-..."`). The sound
// server's monitors of its speakers are left out: they record what plays,
// and are no microphone to offer. The monitor may wait on the sound server:
// call this off the UI thread, once GStreamer is started.
QList<AudioDevice> gstAudioDevices();
