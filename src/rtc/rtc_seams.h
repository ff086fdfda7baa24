#pragma once

#include <memory>

#include "platform/plain_settings.h"
#include "rtc/web_rtc_stack.h"

// The voice call's door to the outside world, chosen once at start-up like
// the others (data/seams.h): main installs the real WebRTC stack, tests a
// fake one. The signalling connection's transport is in data/seams.h.
struct RtcSeams {
    std::shared_ptr<WebRtcStack> stack;
    // Where the call's preferences are kept (none: they last for the run).
    std::shared_ptr<PlainSettings> settings = nullptr;
};

// The installed seams; using them before anything was installed ends the
// program with a message.
RtcSeams& rtcSeams();
void installRtcSeams(RtcSeams replacement);
