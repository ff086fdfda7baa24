#pragma once

#include <gst/gst.h>

#include <functional>
#include <utility>

#include "platform/reply_on_ui_loop.h"

// A GstPromise for one of webrtcbin's operations. Its reply is read by `read`
// where it arrives (on webrtcbin's own thread, while the reply exists), and
// what `read` made reaches `deliver` later on the UI loop through `reply`
// (so not at all once the reply's context is gone). `read` learns whether
// the promise was answered at all (and not interrupted or expired) and the
// answer, which may be null for an operation that only succeeds.
//
// The caller owns the returned promise (one reference) and hands it to
// webrtcbin's action signal.
template <typename T>
GstPromise* promiseOnUiLoop(const ReplyOnUiLoop& reply,
                            std::function<T(bool replied, const GstStructure* answer)> read,
                            std::function<void(T)> deliver) {
    struct Pending {
        ReplyOnUiLoop reply;
        std::function<T(bool, const GstStructure*)> read;
        std::function<void(T)> deliver;
    };
    auto* pending = new Pending{reply, std::move(read), std::move(deliver)};
    return gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
            auto* pending = static_cast<Pending*>(data);
            // Called once the promise has its result: this does not wait.
            const bool replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
            T result = pending->read(replied, replied ? gst_promise_get_reply(promise) : nullptr);
            pending->reply.post(
                [deliver = std::move(pending->deliver), result = std::move(result)]() mutable {
                    deliver(std::move(result));
                });
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}
