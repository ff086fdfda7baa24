#pragma once

#include <gst/gst.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/reply_on_ui_loop.h"

// The loudness of the raw audio (S16LE or F32LE) passing one pad, measured
// on its streaming thread: the peak of each tenth of a second goes to a
// listener on the UI loop, so at most ten reports a second reach it, and
// none once the listener is cleared or its context is gone.
class GstLevelMeter {
  public:
    static constexpr gint64 kWindowUs = 100000;

    // A meter on `pad`; the pad's probe keeps it alive as long as the pad is.
    static std::shared_ptr<GstLevelMeter> attachTo(GstPad* pad);

    // Use on the UI thread. Replaces the listener set before.
    void setListener(QObject* context, std::function<void(double peak)> listener);
    void clearListener();

  private:
    void measure(GstPad* pad, GstBuffer* buffer);

    std::mutex _mutex;
    std::optional<ReplyOnUiLoop> _reply;
    std::shared_ptr<std::function<void(double)>> _listener;
    // The window being measured; streaming thread only.
    float _peak = 0;
    gint64 _windowStart = 0;
};
