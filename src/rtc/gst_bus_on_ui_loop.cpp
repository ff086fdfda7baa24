/*
 * Moves errors and end-of-stream from the thread that posts them to the UI loop: onMessage() runs
 * as the bus's sync handler and posts each with a reference of its own.
 */
#include "rtc/gst_bus_on_ui_loop.h"

#include <memory>
#include <utility>

namespace {

struct BusHandler {
    ReplyOnUiLoop reply;
    // Shared with each posted call, so a call still waiting on the UI loop has its handler even
    // after the bus has deleted this struct.
    std::shared_ptr<const std::function<void(GstMessage*)>> handle;
};

GstBusSyncReply onMessage(GstBus* /*bus*/, GstMessage* message, gpointer data) {
    const auto* handler = static_cast<const BusHandler*>(data);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) {
        // Held until the UI loop is done with it, or drops it.
        std::shared_ptr<GstMessage> held(gst_message_ref(message), &gst_message_unref);
        handler->reply.post(
            [handle = handler->handle, held = std::move(held)] { (*handle)(held.get()); });
    }
    return GST_BUS_DROP;
}

}  // namespace

void gstHandBusToUiLoop(GstElement* pipeline, const ReplyOnUiLoop& reply,
                        std::function<void(GstMessage* message)> handle) {
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    auto* handler = new BusHandler{
        reply, std::make_shared<const std::function<void(GstMessage*)>>(std::move(handle))};
    gst_bus_set_sync_handler(bus, &onMessage, handler,
                             [](gpointer data) { delete static_cast<BusHandler*>(data); });
    // Drops only the reference taken above; the pipeline holds its own.
    gst_object_unref(bus);
}
