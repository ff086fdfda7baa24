#pragma once

#include <gst/webrtc/webrtc.h>

#include <QString>
#include <QStringList>
#include <optional>

#include "rtc/web_rtc_stack.h"

// Conversions between the seam's session descriptions and webrtcbin's.
namespace gst_sdp {

// webrtcbin's form of `description` (to free with
// gst_webrtc_session_description_free), or null when its type is unknown or
// its text is not SDP.
GstWebRTCSessionDescription* toGst(const SessionDescription& description);

// The seam's form of webrtcbin's `description` (null: nullopt).
std::optional<SessionDescription> fromGst(const GstWebRTCSessionDescription* description);

// The media stream identification ("a=mid") of each media line, in order;
// empty for a line without one.
QStringList mediaIds(const GstSDPMessage* sdp);

// The stream and track named by "a=msid" of one media line, if it has one.
struct MediaStreamId {
    QString stream;
    QString track;
};
std::optional<MediaStreamId> mediaStreamId(const GstSDPMessage* sdp, guint mediaLine);

// The first audio line that offers Opus: its index and the payload type
// it gives Opus.
struct OpusLine {
    guint mediaLine = 0;
    guint payloadType = 0;
};
std::optional<OpusLine> opusLine(const GstSDPMessage* sdp);

}  // namespace gst_sdp
