#pragma once

#include <gst/webrtc/webrtc.h>

#include <QString>
#include <QVariantMap>

#include "rtc/web_rtc_stack.h"

// The seam's terms in webrtcbin's, and back.
namespace gst_webrtc_terms {

// Opus as sent and offered: libwebrtc's usual payload type (an answer takes
// the offer's), with the channel count libwebrtc insists on ("OPUS/48000"
// alone is refused). The caller owns the caps.
constexpr guint kOpusPayloadType = 111;
GstCaps* opusCaps(guint payloadType);
// VP8, offered for receiving only (nothing is sent on video).
GstCaps* videoCaps();
bool isOpus(const char* encodingName);

// An offer option such as "offerToReceiveVideo", in any case, also inside
// "mandatory" or "optional" as the older constraint form has it.
bool wants(const QVariantMap& options, const QString& key);

PeerConnectionState connectionState(GstWebRTCPeerConnectionState state);
// "new", "checking", "connected", "completed", "failed", "disconnected" or
// "closed".
QString iceConnectionStateName(GstWebRTCICEConnectionState state);

}  // namespace gst_webrtc_terms
