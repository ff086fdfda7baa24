/*
 * Lists audio devices by running a GStreamer device monitor briefly: start it, take one snapshot,
 * stop it. Each device passes isMonitor() and then descriptionOf(), which makes a throwaway
 * element to learn its factory and device name. A device that yields no description is left out,
 * since the description is what opens it later.
 */
#include "rtc/gst_audio_devices.h"

#include <gst/gst.h>

namespace {

// "factory device=<quoted value>", from the element the device makes.
QString descriptionOf(GstDevice* device) {
    GstElement* element = gst_device_create_element(device, nullptr);
    if (element == nullptr) {
        return {};
    }
    QString description;
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory != nullptr &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(element), "device") != nullptr) {
        gchar* name = nullptr;
        g_object_get(element, "device", &name, nullptr);
        if (name != nullptr) {
            QString quoted = QString::fromUtf8(name);
            // Backslashes go first: the other way round, those added before quotes would be
            // doubled. So a"b becomes a\"b, and a\b becomes a\\b.
            quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
            description = QStringLiteral("%1 device=\"%2\"")
                              .arg(QString::fromUtf8(GST_OBJECT_NAME(factory)), quoted);
            g_free(name);
        }
    }
    // The new element is floating and was put in no bin: sinking the reference and dropping it
    // frees the element.
    gst_object_unref(gst_object_ref_sink(element));
    return description;
}

// A sound server's recording of what a speaker plays (PulseAudio's
// "Monitor of ..."): a source, but no microphone to the user.
bool isMonitor(GstDevice* device) {
    GstStructure* properties = gst_device_get_properties(device);
    if (properties == nullptr) {
        return false;
    }
    // The string belongs to the structure, so it is compared before the structure is freed.
    const gchar* kind = gst_structure_get_string(properties, "device.class");
    const bool monitor = kind != nullptr && g_strcmp0(kind, "monitor") == 0;
    gst_structure_free(properties);
    return monitor;
}

}  // namespace

QList<AudioDevice> gstAudioDevices() {
    QList<AudioDevice> found;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    // Filters add up: a device matching either one is listed.
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
    if (!gst_device_monitor_start(monitor)) {
        gst_object_unref(monitor);
        return found;
    }
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item != nullptr; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        if (isMonitor(device)) {
            // A skipped device needs no unref here; the list holds the references and drops them
            // together below.
            continue;
        }
        const QString description = descriptionOf(device);
        if (description.isEmpty()) {
            continue;
        }
        gchar* name = gst_device_get_display_name(device);
        found.append({QString::fromUtf8(name != nullptr ? name : "?"), description,
                      gst_device_has_classes(device, "Audio/Source") == TRUE});
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return found;
}
