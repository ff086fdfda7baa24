#pragma once

#include <gst/gst.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

// The main of a test of the GStreamer call stack. GStreamer reads these when
// the first stack starts it: a registry in a folder of the test's own,
// listing only `plugins` (a comma-separated GST_PLUGIN_LOADING_WHITELIST),
// so the test meets the same plugins on every machine. Once the tests and
// every worker (a warm-up of GStreamer) are done, GStreamer's own globals go
// too, for the leak checker.
template <typename Application, typename Test>
int gstTestMain(int argc, char** argv, const char* plugins) {
    QTemporaryDir gstreamer;
    if (!gstreamer.isValid()) {
        qCritical("no temporary folder for the GStreamer registry");
        return 1;
    }
    qputenv("GST_REGISTRY", QFile::encodeName(gstreamer.filePath("registry.bin")));
    qputenv("GST_PLUGIN_LOADING_WHITELIST", plugins);

    int status = 0;
    {
        Application app(argc, argv);
        Test test;
        status = QTest::qExec(&test, argc, argv);
        QThreadPool::globalInstance()->waitForDone();
    }
    gst_deinit();
    return status;
}
