/*
 * Reads and installs the voice call's seams through one shared InstalledOnce holder.
 */
#include "rtc/rtc_seams.h"

#include "platform/installed_once.h"

RtcSeams& rtcSeams() {
    return InstalledOnce<RtcSeams>::get("The voice call's seams");
}

void installRtcSeams(RtcSeams replacement) {
    InstalledOnce<RtcSeams>::install(std::move(replacement));
}
