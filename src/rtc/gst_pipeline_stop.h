#pragma once

#include <gst/gst.h>

// Stops a pipeline for good and lets go of it (takes the caller's reference).
// An element that fails its way down (a device that cannot be closed) does
// not keep the others running: each is then stopped on its own.
void gstStopPipeline(GstElement* pipeline);
