/*
 * Converts session descriptions between a type name with SDP text and GStreamer's parsed form, and
 * reads single facts out of parsed SDP. The readers borrow the message, copy what they find into
 * Qt strings or numbers, and treat a null message as one without media lines. Media lines are
 * identified by their zero-based index in the message, counted over every kind of media.
 */
#include "rtc/gst_sdp.h"

namespace gst_sdp {

namespace {

// The match is exact and case-sensitive; another name gives nullopt, which toGst turns into null.
std::optional<GstWebRTCSDPType> typeNamed(const QString& type) {
    if (type == QLatin1String("offer")) {
        return GST_WEBRTC_SDP_TYPE_OFFER;
    }
    if (type == QLatin1String("answer")) {
        return GST_WEBRTC_SDP_TYPE_ANSWER;
    }
    if (type == QLatin1String("pranswer")) {
        return GST_WEBRTC_SDP_TYPE_PRANSWER;
    }
    if (type == QLatin1String("rollback")) {
        return GST_WEBRTC_SDP_TYPE_ROLLBACK;
    }
    return std::nullopt;
}

}  // namespace

GstWebRTCSessionDescription* toGst(const SessionDescription& description) {
    const std::optional<GstWebRTCSDPType> type = typeNamed(description.type);
    if (!type) {
        return nullptr;
    }
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &sdp) != GST_SDP_OK) {
        return nullptr;
    }
    // Anything parses as SDP; a description has at least its version and
    // origin lines.
    if (gst_sdp_message_get_version(sdp) == nullptr ||
        gst_sdp_message_get_origin(sdp)->sess_id == nullptr) {
        gst_sdp_message_free(sdp);
        return nullptr;
    }
    // The new description takes ownership of the parsed message, so it is freed here only on the
    // rejecting path above.
    return gst_webrtc_session_description_new(*type, sdp);
}

std::optional<SessionDescription> fromGst(const GstWebRTCSessionDescription* description) {
    if (description == nullptr || description->sdp == nullptr) {
        return std::nullopt;
    }
    const char* type = gst_webrtc_sdp_type_to_string(description->type);
    // The text is allocated for the caller and freed once copied; the type name is a static string
    // and is not.
    gchar* text = gst_sdp_message_as_text(description->sdp);
    SessionDescription result{QString::fromUtf8(type), QString::fromUtf8(text)};
    g_free(text);
    return result;
}

QStringList mediaIds(const GstSDPMessage* sdp) {
    QStringList ids;
    if (sdp == nullptr) {
        return ids;
    }
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const char* mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(sdp, i), "mid");
        // A line without a mid still adds an entry, so list positions stay equal to media line
        // indexes: mids "0", none and "2" give "0", "" and "2".
        ids.append(mid != nullptr ? QString::fromUtf8(mid) : QString());
    }
    return ids;
}

std::optional<MediaStreamId> mediaStreamId(const GstSDPMessage* sdp, guint mediaLine) {
    if (sdp == nullptr || mediaLine >= gst_sdp_message_medias_len(sdp)) {
        return std::nullopt;
    }
    const char* msid =
        gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(sdp, mediaLine), "msid");
    if (msid == nullptr) {
        return std::nullopt;
    }
    // "s1 t1" gives stream s1 and track t1, and "s1" alone gives an empty track. A first part of
    // "-" means the track belongs to no stream, so "- t1" gives nullopt.
    const QStringList parts = QString::fromUtf8(msid).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.first() == QLatin1String("-")) {
        return std::nullopt;
    }
    return MediaStreamId{parts.first(), parts.size() > 1 ? parts.at(1) : QString()};
}

std::optional<OpusLine> opusLine(const GstSDPMessage* sdp) {
    if (sdp == nullptr) {
        return std::nullopt;
    }
    for (guint line = 0; line < gst_sdp_message_medias_len(sdp); ++line) {
        const GstSDPMedia* media = gst_sdp_message_get_media(sdp, line);
        if (g_strcmp0(gst_sdp_media_get_media(media), "audio") != 0) {
            continue;
        }
        // A line can carry several rtpmap attributes; they are read by index until none is left,
        // and then the search moves on to the next audio line.
        for (guint i = 0;; ++i) {
            // "<payload type> <encoding>/<clock rate>[/<channels>]"
            const char* rtpmap = gst_sdp_media_get_attribute_val_n(media, "rtpmap", i);
            if (rtpmap == nullptr) {
                break;
            }
            const QStringList parts = QString::fromUtf8(rtpmap).split(QLatin1Char(' '));
            bool ok = false;
            const uint payloadType = parts.first().toUInt(&ok);
            if (ok && payloadType < 128 && parts.size() > 1 &&
                parts.at(1).startsWith(QLatin1String("opus/"), Qt::CaseInsensitive)) {
                return OpusLine{line, payloadType};
            }
        }
    }
    return std::nullopt;
}

}  // namespace gst_sdp
