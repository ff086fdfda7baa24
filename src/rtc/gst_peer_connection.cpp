/*
 * Runs one connection on webrtcbin and turns signals from GStreamer's threads into events on the
 * UI loop. Signal handlers hold a reference-counted Shared rather than the connection and post
 * through it; the posted calls update the state and invoke the stored events. addTrack only
 * remembers the capture; its appsrc chain is built when an offer is made, a remote offer is set or
 * an answer is made. Remote Opus is linked for playback on the streaming thread and announced
 * afterwards. A timer checks for packets that stopped arriving, and report() merges its verdict
 * with webrtcbin's own state.
 */
#include "rtc/gst_peer_connection.h"

#include <gst/app/gstappsrc.h>
#include <gst/webrtc/webrtc.h>

#include <QUuid>
#include <QtDebug>
#include <algorithm>
#include <utility>

#include "platform/reply_on_ui_loop.h"
#include "rtc/gst_bus_on_ui_loop.h"
#include "rtc/gst_liveness_watch.h"
#include "rtc/gst_local_capture.h"
#include "rtc/gst_pipeline_stop.h"
#include "rtc/gst_playback_chain.h"
#include "rtc/gst_promise_on_ui_loop.h"
#include "rtc/gst_ref.h"
#include "rtc/gst_remote_stream.h"
#include "rtc/gst_sdp.h"
#include "rtc/gst_webrtc_terms.h"

namespace {

namespace terms = gst_webrtc_terms;

// The element comes back with a floating reference, which the bin it is added to takes over. A
// caller that drops it instead has to sink that reference first, as startSending does.
GstElement* makeElement(const char* factory, const char* name = nullptr) {
    GstElement* element = gst_element_factory_make(factory, name);
    if (element == nullptr) {
        qWarning("The GStreamer element %s is missing", factory);
    }
    return element;
}

// The session description webrtcbin holds as `property`, or null.
GstWebRTCSessionDescription* descriptionOf(GstElement* webrtc, const char* property) {
    // The property is a boxed value, so g_object_get hands out a copy: each caller frees it, and
    // later changes inside webrtcbin do not show in it.
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(webrtc, property, &description, nullptr);
    return description;
}

// The parts of a remote participant's stream, on their way from the
// streaming thread to the UI thread.
struct RemoteParts {
    GstRef<GstElement> volume;
    GstRef<GstElement> speaker;
    // Stays 0, the first line, when the pad names no transceiver.
    guint mediaLine = 0;
    std::shared_ptr<GstLevelMeter> meter;
    std::shared_ptr<GstSpeakerMix::Feed> feed;
};

}  // namespace

// What GStreamer's threads see of the connection. They only post to it,
// through `reply`, which drops what arrives once the connection is gone.
struct GstPeerConnection::Shared {
    Shared(GstPeerConnection* connection, std::shared_ptr<GstSpeakerMix> speakerMix,
           std::chrono::milliseconds departureLimit)
        : reply(connection),
          owner(connection),
          mix(std::move(speakerMix)),
          liveness(departureLimit) {}

    // Runs `call` with the connection on the UI loop, unless it is gone or
    // closed by then.
    template <typename F>
    void post(F call) const {
        // The closed flag is read when the call runs, not when it is posted, so a call already
        // queued when close() happens is still dropped. The posting thread only copies the pointer
        // and never looks inside the connection.
        reply.post([owner = owner, call = std::move(call)] {
            if (!owner->_closed) {
                call(owner);
            }
        });
    }

    const ReplyOnUiLoop reply;
    GstPeerConnection* const owner;  // only used on the UI thread, through `reply`
    const std::shared_ptr<GstSpeakerMix> mix;
    // The one part used without posting: the packet probe updates it straight from the streaming
    // threads while the UI thread reads it, so that packets do not each cost a trip through the UI
    // loop.
    GstLivenessWatch liveness;
};

namespace {

using SharedBox = std::shared_ptr<GstPeerConnection::Shared>;

// Signal handlers hold the shared part until webrtcbin lets them go.
template <typename Handler>
void connectShared(gpointer instance, const char* signal, Handler handler,
                   const SharedBox& shared) {
    // Each handler gets its own heap-allocated shared_ptr, deleted by the closure's destroy
    // notice. Shared can therefore outlive the connection, which is why its owner pointer may only
    // be used through reply.
    g_signal_connect_data(
        instance, signal, G_CALLBACK(handler), new SharedBox(shared),
        [](gpointer data, GClosure*) { delete static_cast<SharedBox*>(data); }, GConnectFlags(0));
}

const GstPeerConnection::Shared& sharedOf(gpointer data) {
    return **static_cast<SharedBox*>(data);
}

}  // namespace

GstPeerConnection::GstPeerConnection(const GstWebRtcStackOptions& options,
                                     const QString& stunServer,
                                     std::shared_ptr<GstSpeakerMix> speakerMix)
    : _shared(std::make_shared<Shared>(this, std::move(speakerMix), options.departureLimit)) {
    // teardown() clears whatever build() had set up, so a failed build leaves _webrtc null and
    // isValid() false, and the liveness timer is never started.
    if (!build(options, stunServer)) {
        teardown();
        return;
    }
    const auto limit = options.departureLimit;
    // A tenth of the limit, kept between 50 ms and 1 s: a limit of 5 s is checked every 500 ms,
    // one of 200 ms every 50 ms instead of 20, and one of 30 s every second instead of every
    // three.
    _livenessCheck.setInterval(
        std::clamp(limit / 10, std::chrono::milliseconds(50), std::chrono::milliseconds(1000)));
    connect(&_livenessCheck, &QTimer::timeout, this, &GstPeerConnection::checkLiveness);
    _livenessCheck.start();
}

GstPeerConnection::~GstPeerConnection() {
    // Set before the teardown, so that anything still delivered while the pipeline stops finds the
    // connection closed.
    _closed = true;
    teardown();
}

bool GstPeerConnection::build(const GstWebRtcStackOptions& options, const QString& stunServer) {
    GstElement* webrtc = makeElement("webrtcbin", "webrtc");
    if (webrtc == nullptr) {
        return false;
    }
    // The pipeline takes over webrtcbin's floating reference. _webrtc is a borrowed pointer from
    // here on, good only as long as the pipeline, and teardown() clears both together.
    _pipeline = gst_pipeline_new("connection");
    gst_bin_add(GST_BIN(_pipeline), webrtc);
    _webrtc = webrtc;

    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
                 guint(std::max(0, options.jitterBufferLatencyMs)), nullptr);
    if (!stunServer.isEmpty()) {
        g_object_set(webrtc, "stun-server", stunServer.toUtf8().constData(), nullptr);
    }

    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice != nullptr) {
        // UPnP would hold gathering up and talk to the LAN's routers.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent") != nullptr) {
            GObject* agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent != nullptr) {
                g_object_set(agent, "upnp", FALSE, nullptr);
                g_object_unref(agent);
            }
        }
        // With no addresses listed, the loop does nothing and the ICE agent chooses its local
        // addresses itself. An address it refuses is logged and skipped, and the connection goes
        // on with the others.
        for (const QString& address : options.localAddresses) {
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(),
                                  &added);
            if (!added) {
                qWarning("ICE cannot use the address %s", qPrintable(address));
            }
        }
        gst_object_unref(ice);
    }

    // Signals and bus are hooked up before the pipeline starts, so that no early state change, pad
    // or error is missed.
    connectSignals();

    gstHandBusToUiLoop(_pipeline, ReplyOnUiLoop(this),
                       [this](GstMessage* message) { busMessage(message); });

    if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        qWarning("The connection's pipeline does not start");
        return false;
    }
    return true;
}

void GstPeerConnection::connectSignals() {
    // Every RTP and RTCP packet the participant sends reaches webrtcbin's
    // rtpbin through the receiving pads it asks for once the transport
    // exists: each is a sign of life. RTCP reports keep coming while the
    // participant is silent, so silence is no departure.
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(_webrtc), "rtpbin")) {
        connectShared(
            rtpbin, "pad-added",
            +[](GstElement*, GstPad* pad, gpointer data) {
                // Both checks are needed. The pads for outgoing media are sinks too but have
                // another prefix, and the pads on which rtpbin gives out received media share the
                // prefix but are sources.
                if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK ||
                    !g_str_has_prefix(GST_PAD_NAME(pad), "recv_")) {
                    return;
                }
                // The probe owns a shared_ptr of its own, because it lives as long as the pad and
                // not as long as this signal handler. Buffer lists are included since packets may
                // arrive grouped.
                gst_pad_add_probe(
                    pad,
                    GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    [](GstPad*, GstPadProbeInfo*, gpointer probeData) {
                        (*static_cast<SharedBox*>(probeData))->liveness.answered();
                        // Lets the packet pass and keeps the probe installed for the next one.
                        return GST_PAD_PROBE_OK;
                    },
                    new SharedBox(*static_cast<SharedBox*>(data)),
                    [](gpointer probeData) { delete static_cast<SharedBox*>(probeData); });
            },
            _shared);
        gst_object_unref(rtpbin);
    } else {
        qWarning("webrtcbin has no rtpbin: departures are only seen from its states");
    }

    connectShared(
        _webrtc, "on-ice-candidate",
        +[](GstElement*, guint mediaLine, gchar* candidate, gpointer data) {
            // The candidate is copied into a QString here, since the signal's string is only valid
            // while the handler runs.
            sharedOf(data).post(
                [mediaLine, text = QString::fromUtf8(candidate)](GstPeerConnection* connection) {
                    connection->localCandidate(mediaLine, text);
                });
        },
        _shared);

    // The states are read where they change and reported in order.
    connectShared(
        _webrtc, "notify::ice-gathering-state",
        +[](GObject* webrtc, GParamSpec*, gpointer data) {
            int state = 0;
            g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
            sharedOf(data).post(
                [state](GstPeerConnection* connection) { connection->gatheringState(state); });
        },
        _shared);
    connectShared(
        _webrtc, "notify::ice-connection-state",
        +[](GObject* webrtc, GParamSpec*, gpointer data) {
            int state = 0;
            g_object_get(webrtc, "ice-connection-state", &state, nullptr);
            sharedOf(data).post(
                [state](GstPeerConnection* connection) { connection->iceConnectionState(state); });
        },
        _shared);
    connectShared(
        _webrtc, "notify::connection-state",
        +[](GObject* webrtc, GParamSpec*, gpointer data) {
            int state = 0;
            g_object_get(webrtc, "connection-state", &state, nullptr);
            sharedOf(data).post(
                [state](GstPeerConnection* connection) { connection->connectionState(state); });
        },
        _shared);

    // A remote stream: decoded and played right here on the streaming
    // thread (muted until a renderer plays it), then announced.
    connectShared(
        _webrtc, "pad-added",
        +[](GstElement* webrtc, GstPad* pad, gpointer data) {
            const Shared& shared = sharedOf(data);
            if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
                return;
            }
            // A pad that has just appeared may have no caps fixed yet; the query then tells what
            // it can carry. Either way the caps are a reference to be dropped below.
            GstCaps* caps = gst_pad_get_current_caps(pad);
            if (caps == nullptr) {
                caps = gst_pad_query_caps(pad, nullptr);
            }
            const GstStructure* format = gst_caps_get_structure(caps, 0);
            // Worked out before the caps are released, because the structure and its strings
            // belong to them.
            const bool opus = format != nullptr &&
                              g_strcmp0(gst_structure_get_string(format, "media"), "audio") == 0 &&
                              terms::isOpus(gst_structure_get_string(format, "encoding-name"));
            gst_caps_unref(caps);

            // This returns a reference, so every path below gives it back. It is null once
            // webrtcbin has been taken out of its pipeline, and then there is nowhere to put a
            // playback chain.
            GstBin* pipeline = GST_BIN(gst_element_get_parent(webrtc));
            if (pipeline == nullptr) {
                return;
            }
            if (!opus) {
                // Media that is not Opus audio still needs a consumer: pushing into an unlinked
                // pad returns an error flow, which can end the streaming.
                gst_playback_chain::discard(pipeline, pad);
                gst_object_unref(pipeline);
                return;
            }
            const gst_playback_chain::Chain chain = gst_playback_chain::playOpus(pipeline, pad);
            gst_object_unref(pipeline);
            if (chain.volume == nullptr) {
                return;
            }

            guint mediaLine = 0;
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_object_get(pad, "transceiver", &transceiver, nullptr);
            if (transceiver != nullptr) {
                g_object_get(transceiver, "mlineindex", &mediaLine, nullptr);
                gst_object_unref(transceiver);
            }
            auto parts = std::make_shared<RemoteParts>(
                RemoteParts{gstRefTo(chain.volume), gstRefTo(chain.speaker), mediaLine, chain.meter,
                            chain.feed});
            // The ids are looked up on the UI thread, where _webrtc may be used. Playback is
            // already linked by then, so a slow UI loop delays the announcement and not the
            // decoding.
            shared.post([parts, mix = shared.mix](GstPeerConnection* connection) {
                // Named as the remote description names it.
                QString id;
                QString track;
                if (GstWebRTCSessionDescription* remote =
                        descriptionOf(connection->_webrtc, "remote-description")) {
                    if (auto named = gst_sdp::mediaStreamId(remote->sdp, parts->mediaLine)) {
                        id = named->stream;
                        track = named->track;
                    }
                    gst_webrtc_session_description_free(remote);
                }
                // A description that names no stream or track gets random ids, so that two unnamed
                // streams are still told apart.
                if (id.isEmpty()) {
                    id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                }
                if (track.isEmpty()) {
                    track = QUuid::createUuid().toString(QUuid::WithoutBraces);
                }
                connection->remoteStream(std::make_shared<GstRemoteStream>(
                    id, track, parts->volume.get(), parts->speaker.get(), parts->meter, mix,
                    parts->feed));
            });
        },
        _shared);
}

void GstPeerConnection::setEvents(Events events) {
    // Each callback is tested before it is called and nothing is kept for later, so events that
    // come before this call are lost. Set them before making or setting any description.
    _events = std::move(events);
}

void GstPeerConnection::addTrack(const QString& trackId,
                                 const std::shared_ptr<MediaStream>& stream) {
    if (_closed || _webrtc == nullptr) {
        return;
    }
    // Does not send yet: the RTP payload type may depend on the remote offer. The first capture
    // accepted is kept, and later calls do not replace it.
    auto capture = std::dynamic_pointer_cast<GstLocalCapture>(stream);
    if (!capture || !capture->trackIds().contains(trackId)) {
        qWarning("Only the local capture's track can be sent");
        return;
    }
    if (!_capture) {
        _capture = std::move(capture);
    }
}

// Builds appsrc, Opus payloader and caps filter in the pipeline, links them to a webrtcbin sink
// pad and then lets the capture feed the appsrc. `mediaLine` is given only when the remote offer
// has been applied and its transceiver should be used. It does nothing without a capture, or when
// sending was already begun, so its three callers need not coordinate.
void GstPeerConnection::startSending(guint payloadType, std::optional<guint> mediaLine) {
    if (!_capture || _sending) {
        return;
    }
    _sending = true;
    GstCaps* encoded = _capture->encodedCaps();
    if (encoded == nullptr) {
        qWarning("The local capture has not started");
        return;
    }
    GstElement* source = makeElement("appsrc");
    GstElement* payloader = makeElement("rtpopuspay");
    GstElement* filter = makeElement("capsfilter");
    if (source == nullptr || payloader == nullptr || filter == nullptr) {
        // None of these is in a bin yet, so their references are still floating: sinking and then
        // dropping them frees the ones that were made.
        for (GstElement* element : {source, payloader, filter}) {
            if (element != nullptr) {
                gst_object_unref(gst_object_ref_sink(element));
            }
        }
        gst_caps_unref(encoded);
        return;
    }
    // Live audio must not pile up: at most 10 buffers wait, with no limit in bytes, and the leaky
    // setting below drops the oldest when another arrives. The sound then skips instead of lagging
    // further and further behind.
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "caps", encoded, "max-buffers",
                 guint64(10), "max-bytes", guint64(0), nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
    gst_caps_unref(encoded);
    g_object_set(payloader, "pt", payloadType, nullptr);
    GstCaps* rtp = terms::opusCaps(payloadType);
    g_object_set(filter, "caps", rtp, nullptr);

    gst_bin_add_many(GST_BIN(_pipeline), source, payloader, filter, nullptr);
    gst_element_link_many(source, payloader, filter, nullptr);
    // Started from the far end back to the source, so that each element is running before the one
    // feeding it can push.
    for (GstElement* element : {filter, payloader, source}) {
        gst_element_sync_state_with_parent(element);
    }

    // A line of the remote offer has its transceiver already; otherwise
    // webrtcbin makes one.
    const QByteArray padName =
        mediaLine ? QByteArrayLiteral("sink_") + QByteArray::number(*mediaLine) : "sink_%u";
    GstPad* sink = gst_element_request_pad_simple(_webrtc, padName.constData());
    if (sink == nullptr) {
        qWarning("webrtcbin takes no audio to send");
        gst_caps_unref(rtp);
        return;
    }
    GstPad* out = gst_element_get_static_pad(filter, "src");
    if (gst_pad_link(out, sink) != GST_PAD_LINK_OK) {
        qWarning("The local capture cannot be sent");
    }
    gst_object_unref(out);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    if (transceiver != nullptr) {
        // The codec is known without waiting for the first sound.
        g_object_set(transceiver, "codec-preferences", rtp, nullptr);
        // The transceiver that came with the offer is told to send as well as receive. One that
        // webrtcbin made for this pad keeps its direction.
        if (mediaLine) {
            g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV,
                         nullptr);
        }
        gst_object_unref(transceiver);
    }
    gst_object_unref(sink);
    gst_caps_unref(rtp);
    _source = source;
    // Comes last: the capture should only push once the chain is linked and running.
    _capture->attach(source);
}

// Adds a line that only receives. Anything other than "video" is offered as Opus. The transceiver
// returned is an extra reference, and webrtcbin keeps its own.
void GstPeerConnection::addReceiver(const char* media) {
    GstCaps* caps = g_strcmp0(media, "video") == 0 ? terms::videoCaps()
                                                   : terms::opusCaps(terms::kOpusPayloadType);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                          caps, &transceiver);
    gst_caps_unref(caps);
    if (transceiver != nullptr) {
        gst_object_unref(transceiver);
    }
}

void GstPeerConnection::createOffer(const QVariantMap& options,
                                    std::function<void(std::optional<SessionDescription>)> done) {
    if (_closed || _webrtc == nullptr) {
        return;
    }
    startSending(terms::kOpusPayloadType, std::nullopt);
    // The lines to receive on, after the one that sends (the first line
    // carries the bundle).
    bool hasAudio = _sending;
    bool hasVideo = false;
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(_webrtc, "get-transceivers", &transceivers);
    if (transceivers != nullptr) {
        // Lines from an earlier offer are counted as well, so offering again does not add a second
        // line of the same kind.
        for (guint i = 0; i < transceivers->len; ++i) {
            GstWebRTCRTPTransceiver* transceiver =
                g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
            GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
            g_object_get(transceiver, "kind", &kind, nullptr);
            hasAudio = hasAudio || kind == GST_WEBRTC_KIND_AUDIO;
            hasVideo = hasVideo || kind == GST_WEBRTC_KIND_VIDEO;
        }
        g_array_unref(transceivers);
    }
    // In a first offer without a capture and with both options wanted, this adds an audio and then
    // a video line. With a capture, the sending line already counts as audio and only video is
    // added.
    if (!hasAudio && terms::wants(options, QStringLiteral("offerToReceiveAudio"))) {
        addReceiver("audio");
    }
    if (!hasVideo && terms::wants(options, QStringLiteral("offerToReceiveVideo"))) {
        addReceiver("video");
    }
    createDescription("create-offer", "offer", std::move(done));
}

void GstPeerConnection::createAnswer(const QVariantMap& /*options*/,
                                     std::function<void(std::optional<SessionDescription>)> done) {
    if (_closed || _webrtc == nullptr) {
        return;
    }
    // Normally setRemoteDescription has started the sending already; this covers a track added
    // between the offer and the answer. By now the offer's line has its transceiver, hence the
    // media line is passed on. An offer without Opus leaves the capture unsent.
    if (_capture && !_sending) {
        // A track added after the offer: sent on the offer's audio line.
        std::optional<gst_sdp::OpusLine> line;
        if (GstWebRTCSessionDescription* remote = descriptionOf(_webrtc, "remote-description")) {
            line = gst_sdp::opusLine(remote->sdp);
            gst_webrtc_session_description_free(remote);
        }
        if (line) {
            startSending(line->payloadType, line->mediaLine);
        }
    }
    createDescription("create-answer", "answer", std::move(done));
}

void GstPeerConnection::createDescription(
    const char* action, const char* field,
    std::function<void(std::optional<SessionDescription>)> done) {
    // The first function only turns webrtcbin's reply into a plain value and does not touch the
    // connection; the second, which does, hands it to the caller. `field` is the reply's entry to
    // read, "offer" or "answer". Any failure arrives as an empty optional.
    GstPromise* promise = promiseOnUiLoop<std::optional<SessionDescription>>(
        ReplyOnUiLoop(this),
        [field = QByteArray(field)](bool replied, const GstStructure* answer) {
            std::optional<SessionDescription> result;
            GstWebRTCSessionDescription* description = nullptr;
            if (replied && answer != nullptr &&
                gst_structure_get(answer, field.constData(), GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                                  &description, nullptr)) {
                result = gst_sdp::fromGst(description);
                // gst_structure_get gave a copy, which has to be freed once converted.
                gst_webrtc_session_description_free(description);
            } else {
                GError* error = nullptr;
                if (answer != nullptr &&
                    gst_structure_get(answer, "error", G_TYPE_ERROR, &error, nullptr)) {
                    qWarning("webrtcbin made no %s: %s", field.constData(), error->message);
                    g_clear_error(&error);
                }
            }
            return result;
        },
        [this, done = std::move(done)](std::optional<SessionDescription> description) {
            // The connection may have been closed while webrtcbin was working; the caller then
            // hears nothing.
            if (!_closed && done) {
                done(std::move(description));
            }
        });
    g_signal_emit_by_name(_webrtc, action, nullptr, promise);
    gst_promise_unref(promise);
}

void GstPeerConnection::setLocalDescription(const SessionDescription& description,
                                            std::function<void(bool ok)> done) {
    setDescription("set-local-description", description, std::move(done));
}

void GstPeerConnection::setRemoteDescription(const SessionDescription& description,
                                             std::function<void(bool ok)> done) {
    setDescription("set-remote-description", description, std::move(done));
}

void GstPeerConnection::setDescription(const char* action, const SessionDescription& description,
                                       std::function<void(bool ok)> done) {
    if (_closed || _webrtc == nullptr) {
        return;
    }
    auto deliver = [this, done = std::move(done)](bool ok) {
        if (!_closed && done) {
            done(ok);
        }
    };
    GstWebRTCSessionDescription* gstDescription = gst_sdp::toGst(description);
    if (gstDescription == nullptr) {
        qWarning("Not a session description (%s)", qPrintable(description.type));
        // Posted rather than called, so that `done` never runs before this method has returned,
        // just as with a reply from webrtcbin.
        ReplyOnUiLoop(this).post([deliver] { deliver(false); });
        return;
    }
    // Has to happen before webrtcbin sees the offer, so that a sending transceiver is there to be
    // matched. If the offer gives Opus payload type 109, the payloader is set to 109. No media
    // line is passed, as the offer's lines have no transceivers yet.
    if (gstDescription->type == GST_WEBRTC_SDP_TYPE_OFFER && _capture && !_sending &&
        g_strcmp0(action, "set-remote-description") == 0) {
        // Sent with the payload type the offer gives Opus: only then does
        // webrtcbin answer the offer's audio line with it.
        if (const std::optional<gst_sdp::OpusLine> line = gst_sdp::opusLine(gstDescription->sdp)) {
            startSending(line->payloadType, std::nullopt);
        }
    }
    GstPromise* promise = promiseOnUiLoop<bool>(
        ReplyOnUiLoop(this),
        [action = QByteArray(action)](bool replied, const GstStructure* answer) {
            GError* error = nullptr;
            if (answer != nullptr &&
                gst_structure_get(answer, "error", G_TYPE_ERROR, &error, nullptr)) {
                qWarning("webrtcbin refused %s: %s", action.constData(), error->message);
                g_clear_error(&error);
                return false;
            }
            // A reply without an error entry counts as success, even one with no structure at all.
            return replied;
        },
        std::function<void(bool)>(deliver));
    g_signal_emit_by_name(_webrtc, action, gstDescription, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(gstDescription);
}

void GstPeerConnection::addIceCandidate(const IceCandidate& candidate) {
    if (_closed || _webrtc == nullptr) {
        return;
    }
    if (candidate.candidate.trimmed().isEmpty()) {
        return;  // the end of the remote candidates: nothing to do
    }
    guint mediaLine = 0;  // one bundle: the first line's transport
    if (candidate.sdpMlineIndex && *candidate.sdpMlineIndex >= 0) {
        mediaLine = guint(*candidate.sdpMlineIndex);
    } else if (candidate.sdpMid) {
        if (GstWebRTCSessionDescription* remote = descriptionOf(_webrtc, "remote-description")) {
            const qsizetype line = gst_sdp::mediaIds(remote->sdp).indexOf(*candidate.sdpMid);
            mediaLine = line > 0 ? guint(line) : 0;
            gst_webrtc_session_description_free(remote);
        }
    }
    g_signal_emit_by_name(_webrtc, "add-ice-candidate", mediaLine,
                          candidate.candidate.toUtf8().constData());
}

void GstPeerConnection::close(std::function<void()> done) {
    // A second close skips the teardown but still gets its answer, posted like the first.
    if (!_closed) {
        _closed = true;
        teardown();
    }
    // Closed: the only answer still given.
    ReplyOnUiLoop(this).post(std::move(done));
}

// May run on a half-built connection and again after close(), since each pointer is tested and
// then cleared. The capture is detached before the pipeline stops, so that it does not go on
// feeding an appsrc that is shutting down.
void GstPeerConnection::teardown() {
    _livenessCheck.stop();
    if (_capture && _source != nullptr) {
        _capture->detach(_source);
    }
    _capture.reset();
    if (_pipeline != nullptr) {
        gstStopPipeline(_pipeline);
    }
    _pipeline = nullptr;
    _webrtc = nullptr;
    _source = nullptr;
}

void GstPeerConnection::localCandidate(guint mediaLine, const QString& candidate) {
    IceCandidate result{candidate, std::nullopt, int(mediaLine)};
    if (GstWebRTCSessionDescription* local = descriptionOf(_webrtc, "local-description")) {
        const QStringList ids = gst_sdp::mediaIds(local->sdp);
        if (mediaLine < guint(ids.size()) && !ids.at(mediaLine).isEmpty()) {
            result.sdpMid = ids.at(mediaLine);
        }
        gst_webrtc_session_description_free(local);
    }
    if (_events.iceCandidate) {
        _events.iceCandidate(result);
    }
}

void GstPeerConnection::gatheringState(int state) {
    // The end of gathering is told as an empty candidate, once per connection even if webrtcbin
    // completes gathering again.
    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE || _gatheringReported) {
        return;
    }
    _gatheringReported = true;
    if (_events.iceCandidate) {
        _events.iceCandidate(std::nullopt);
    }
}

void GstPeerConnection::iceConnectionState(int state) {
    if (_events.iceConnectionState) {
        _events.iceConnectionState(
            terms::iceConnectionStateName(GstWebRTCICEConnectionState(state)));
    }
}

void GstPeerConnection::connectionState(int state) {
    // Remembered even when it is not reported below, so that checkLiveness can report it once the
    // participant is back.
    _stackState = terms::connectionState(GstWebRTCPeerConnectionState(state));
    if (_stackState == PeerConnectionState::Connected) {
        // The watch starts here: a participant that never sends anything
        // after connecting is gone too.
        _shared->liveness.answered();
    }
    // A participant found gone stays gone while webrtcbin still says
    // connected.
    if (_departed && _stackState == PeerConnectionState::Connected) {
        return;
    }
    // While the participant counts as gone, only Connected is held back; a state such as Failed
    // still gets through.
    report(_stackState);
}

void GstPeerConnection::remoteStream(const std::shared_ptr<MediaStream>& stream) {
    if (_events.remoteStream) {
        _events.remoteStream(stream);
    }
}

void GstPeerConnection::failed(const QString& why) {
    qWarning("The connection failed: %s", qPrintable(why));
    // Stored as well as reported: should packets return after a departure, checkLiveness then
    // repeats Failed and not an older Connected.
    _stackState = PeerConnectionState::Failed;
    report(PeerConnectionState::Failed);
}

void GstPeerConnection::checkLiveness() {
    const GstLivenessWatch& liveness = _shared->liveness;
    // With a limit of 5 s, a participant whose packets stop is reported as Disconnected at the
    // first check after those 5 s, though webrtcbin may still say Connected. When packets come
    // again, the next check reports the state remembered from webrtcbin.
    if (!_departed && liveness.gone()) {
        _departed = true;
        report(PeerConnectionState::Disconnected);
    } else if (_departed && liveness.hasAnswered() && !liveness.gone()) {
        // Back: what webrtcbin says counts again.
        _departed = false;
        report(_stackState);
    }
}

void GstPeerConnection::report(PeerConnectionState state) {
    // Both the timer and webrtcbin may come to the same state, and only the first is passed on.
    // _reported starts out empty, so the first state is reported whatever it is.
    if (_reported == state) {
        return;
    }
    _reported = state;
    if (_events.connectionState) {
        _events.connectionState(state);
    }
}

void GstPeerConnection::busMessage(GstMessage* message) {
    if (_closed || GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) {
        return;
    }
    GError* error = nullptr;
    gchar* details = nullptr;
    gst_message_parse_error(message, &error, &details);
    // Copied into a QString before the error and its details, both owned here, are freed. Either
    // may be missing.
    const QString why =
        QStringLiteral("%1 (%2)").arg(QString::fromUtf8(error != nullptr ? error->message : "?"),
                                      QString::fromUtf8(details != nullptr ? details : ""));
    g_clear_error(&error);
    g_free(details);
    // The transport failing ends the connection; a speaker failing only
    // silences one participant.
    const bool transport =
        _webrtc != nullptr && GST_MESSAGE_SRC(message) != nullptr &&
        gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(_webrtc));
    if (transport) {
        failed(why);
    } else {
        qWarning("A participant's audio failed: %s", qPrintable(why));
    }
}
