#include "rtc/gst_media_warm_up.h"

#include <gst/gst.h>

#include <mutex>

void gstWarmUpForCalls() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (gst_init_check(nullptr, nullptr, nullptr) == FALSE) {
            return;  // the stack says so when it is used
        }
        // The first DTLS decoder of the process makes its certificate.
        for (const char* factory :
             {"webrtcbin", "dtlssrtpdec", "dtlssrtpenc", "nicesrc", "nicesink", "appsrc", "appsink",
              "audioconvert", "audioresample", "capsfilter", "opusenc", "opusdec", "rtpopuspay",
              "rtpopusdepay", "volume", "queue", "fakesink"}) {
            if (GstElement* element = gst_element_factory_make(factory, nullptr)) {
                gst_object_unref(gst_object_ref_sink(element));
            }
        }
    });
}
