#include "rtc/rtc_seams.h"

#include <QtGlobal>

namespace {

struct Installed {
    RtcSeams seams;
    bool done = false;
};

Installed& installed() {
    // Never destroyed: the call handler outlives main().
    static auto* slot = new Installed;
    return *slot;
}

}  // namespace

RtcSeams& rtcSeams() {
    Installed& slot = installed();
    if (!slot.done) {
        qFatal("The voice call's seams were used before they were installed");
    }
    return slot.seams;
}

void installRtcSeams(RtcSeams replacement) {
    Installed& slot = installed();
    slot.seams = std::move(replacement);
    slot.done = true;
}
