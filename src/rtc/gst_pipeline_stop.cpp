/*
 * Brings a pipeline to NULL and drops the caller's reference, falling back to its elements one at
 * a time when the whole refuses; a null pipeline is ignored.
 */
#include "rtc/gst_pipeline_stop.h"

#include <QtDebug>
#include <vector>

void gstStopPipeline(GstElement* pipeline) {
    if (pipeline == nullptr) {
        return;
    }
    if (gst_element_set_state(pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE) {
        qWarning("A pipeline does not stop cleanly; stopping its elements one by one");
        // Each element stops on its own, then leaves the pipeline, which
        // then stops with nothing in it.
        std::vector<GstElement*> children;
        GstIterator* elements = gst_bin_iterate_elements(GST_BIN(pipeline));
        gst_iterator_foreach(
            elements,
            [](const GValue* value, gpointer data) {
                // The extra reference keeps the child alive past gst_bin_remove, which drops the
                // bin's own. Collecting first also means the bin does not change while it is
                // iterated.
                auto* element = GST_ELEMENT(g_value_dup_object(value));
                static_cast<std::vector<GstElement*>*>(data)->push_back(element);
            },
            &children);
        gst_iterator_free(elements);
        for (GstElement* child : children) {
            gst_element_set_state(child, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(pipeline), child);
            gst_object_unref(child);
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    gst_object_unref(pipeline);
}
