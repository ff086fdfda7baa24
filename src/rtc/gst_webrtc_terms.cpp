/*
 * Translates between the application's call types and those of GStreamer's WebRTC library: RTP
 * caps for the codecs, offer options, and connection states. The functions keep no state and do
 * not depend on each other's order.
 */
#include "rtc/gst_webrtc_terms.h"

namespace gst_webrtc_terms {

// For payload type 111 the text holds "payload=111". The channel count is marked (string) because
// the caps parser would otherwise read 2 as an integer, while encoding-params is a string field in
// RTP caps.
GstCaps* opusCaps(guint payloadType) {
    const QByteArray caps =
        QByteArrayLiteral("application/x-rtp,media=audio,encoding-name=OPUS,payload=") +
        QByteArray::number(payloadType) +
        QByteArrayLiteral(",clock-rate=48000,encoding-params=(string)2");
    return gst_caps_from_string(caps.constData());
}

GstCaps* videoCaps() {
    return gst_caps_from_string(
        "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
}

// The name may be null, which counts as "not Opus".
bool isOpus(const char* encodingName) {
    return encodingName != nullptr && g_ascii_strcasecmp(encodingName, "OPUS") == 0;
}

// A key at this level decides at once, even when its value is false; the nested groups are
// searched only if it is absent. With {"mandatory": {"OfferToReceiveVideo": true}} and the key
// "offerToReceiveVideo", the loop finds nothing, the call on the inner map matches without regard
// to case, and the result is true.
bool wants(const QVariantMap& options, const QString& key) {
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0) {
            return it.value().toBool();
        }
    }
    for (const char* group : {"mandatory", "optional"}) {
        const QVariant nested = options.value(QLatin1String(group));
        if (nested.canConvert<QVariantMap>() && wants(nested.toMap(), key)) {
            return true;
        }
    }
    return false;
}

PeerConnectionState connectionState(GstWebRTCPeerConnectionState state) {
    switch (state) {
        case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
            return PeerConnectionState::Connecting;
        case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
            return PeerConnectionState::Connected;
        case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
            return PeerConnectionState::Disconnected;
        case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
            return PeerConnectionState::Failed;
        case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
            return PeerConnectionState::Closed;
        // NEW lands here, and so does a value this switch does not know.
        default:
            return PeerConnectionState::New;
    }
}

QString iceConnectionStateName(GstWebRTCICEConnectionState state) {
    switch (state) {
        case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
            return QStringLiteral("checking");
        case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
            return QStringLiteral("connected");
        case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
            return QStringLiteral("completed");
        case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
            return QStringLiteral("failed");
        case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
            return QStringLiteral("disconnected");
        case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
            return QStringLiteral("closed");
        default:
            return QStringLiteral("new");
    }
}

}  // namespace gst_webrtc_terms
