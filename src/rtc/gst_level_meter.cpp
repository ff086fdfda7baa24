/*
 * Measures peaks in a pad probe and reports them to the UI loop. For each buffer, measure() reads
 * the pad's format, raises the running peak and, once the window is over, posts the peak and
 * starts a new window. The window's fields belong to the streaming thread and need no lock; the
 * mutex guards the reply and the listener, which the UI thread changes.
 */
#include "rtc/gst_level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

enum class Format { Unknown, S16, F32 };

Format formatOf(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) {
        return Format::Unknown;
    }
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    const char* format =
        structure != nullptr ? gst_structure_get_string(structure, "format") : nullptr;
    const Format found = g_strcmp0(format, "S16LE") == 0   ? Format::S16
                         : g_strcmp0(format, "F32LE") == 0 ? Format::F32
                                                           : Format::Unknown;
    gst_caps_unref(caps);
    return found;
}

float peakOf(Format format, const guint8* data, gsize size) {
    float peak = 0;
    if (format == Format::S16) {
        // Comparing i + 1 skips an odd last byte, and does not wrap on an empty buffer as size - 1
        // would.
        for (gsize i = 0; i + 1 < size; i += 2) {
            gint16 sample = 0;
            std::memcpy(&sample, data + i, 2);
            // The cast comes before abs(), and the scale makes -32768 exactly 1.0 and 16384
            // exactly 0.5.
            peak = std::max(peak, std::abs(float(sample)) / 32768.0F);
        }
    } else if (format == Format::F32) {
        for (gsize i = 0; i + 3 < size; i += 4) {
            float sample = 0;
            std::memcpy(&sample, data + i, 4);
            // NaN and infinities are passed over, as one would spoil the peak; values beyond full
            // scale count as 1.0.
            if (std::isfinite(sample)) {
                peak = std::max(peak, std::min(std::abs(sample), 1.0F));
            }
        }
    }
    return peak;
}

}  // namespace

std::shared_ptr<GstLevelMeter> GstLevelMeter::attachTo(GstPad* pad) {
    using Box = std::shared_ptr<GstLevelMeter>;
    auto meter = std::make_shared<GstLevelMeter>();
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* probed, GstPadProbeInfo* info, gpointer data) {
            if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
                (*static_cast<Box*>(data))->measure(probed, buffer);
            }
            return GST_PAD_PROBE_OK;
        },
        new Box(meter), [](gpointer data) { delete static_cast<Box*>(data); });
    return meter;
}

void GstLevelMeter::setListener(QObject* context, std::function<void(double peak)> listener) {
    std::lock_guard lock(_mutex);
    _reply.emplace(context);
    _listener =
        listener ? std::make_shared<std::function<void(double)>>(std::move(listener)) : nullptr;
}

void GstLevelMeter::clearListener() {
    std::lock_guard lock(_mutex);
    _listener.reset();
}

void GstLevelMeter::measure(GstPad* pad, GstBuffer* buffer) {
    // Asked again for each buffer, so a format change in mid-stream is followed.
    const Format format = formatOf(pad);
    if (format == Format::Unknown) {
        return;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return;
    }
    _peak = std::max(_peak, peakOf(format, map.data, map.size));
    gst_buffer_unmap(buffer, &map);

    const gint64 now = g_get_monotonic_time();
    if (_windowStart == 0) {
        _windowStart = now;
    }
    // A window ends only when a buffer comes. With one every 20 ms, the first window closes on the
    // sixth buffer (100 ms after the first), later ones on each fifth.
    if (now - _windowStart < kWindowUs) {
        return;
    }
    const double peak = _peak;
    _peak = 0;
    _windowStart = now;
    std::lock_guard lock(_mutex);
    if (_listener && _reply) {
        // The listener as it is now: once replaced or cleared, it is not called.
        _reply->post([listener = std::weak_ptr(_listener), peak] {
            if (const auto alive = listener.lock()) {
                (*alive)(peak);
            }
        });
    }
}
