#pragma once

#include <gst/gst.h>

#include <memory>

// Holds one reference to a GStreamer object and gives it back when it goes.
struct GstObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) {
            gst_object_unref(object);
        }
    }
};

template <typename T>
using GstRef = std::unique_ptr<T, GstObjectUnref>;

// Takes a new reference to `object` (which may be null).
template <typename T>
GstRef<T> gstRefTo(T* object) {
    return GstRef<T>(object != nullptr ? static_cast<T*>(gst_object_ref(object)) : nullptr);
}
