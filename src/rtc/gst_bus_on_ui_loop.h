#pragma once

#include <gst/gst.h>

#include <functional>

#include "platform/reply_on_ui_loop.h"

// Hands a pipeline's error and end-of-stream messages to `handle`, later on
// the UI loop through `reply` (so not at all once its context is gone),
// whatever event loop Qt runs there: a bus watch would need a GLib main
// loop, which Qt runs on Linux only. The messages are taken on the thread
// that posts them and none stays on the bus, so nothing piles up there.
//
// Call once per pipeline, before it starts. What it sets up goes with the
// pipeline's bus.
void gstHandBusToUiLoop(GstElement* pipeline, const ReplyOnUiLoop& reply,
                        std::function<void(GstMessage* message)> handle);
