// How fast the client takes in a flood of messages, against the JavaScript
// socket.io client doing the same store work: a socket.io 2 server on
// loopback (server/bench/flood_server.js) sends N "chatMessage" items over
// four channels and then one "image" asking for an acknowledgement; the time
// runs from the first byte of the flood to that acknowledgement.
//
// Our side is the whole chat core with the real WebSocket, the real sound
// player (on GStreamer's fake audio sink unless VARNEL_BENCH_REAL_AUDIO is
// set) and the message list shown offscreen; the JavaScript side is
// server/bench/flood_js_client.js. Each side runs in a process of its own
// per flood, so that resident memory is the flood's alone.
//
//   build/bench/bench_ingest_flood [N...]        (default 10000 50000 200000)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "app_seams.h"
#include "data/chat_handler.h"
#include "data/socket_handler.h"
#include "resident_memory.h"
#include "shown_chat_list.h"
#include "support/node_server.h"
#include "ui/chat_list.h"

namespace {

constexpr int kRuns = 3;  // per side and flood size; the median is shown
constexpr int kTimeoutMs = 120000;

const QString kFlooder = QStringLiteral("bench/flood_server.js");
const QString kJsClient = QStringLiteral(VARNEL_SERVER_DIR "/bench/flood_js_client.js");

// Nanoseconds each thread of this process has run, by thread name, from
// /proc: where the flood's work went, whatever else the machine was doing.
std::map<QString, qint64> threadCpuNs() {
    std::map<QString, qint64> byName;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString name = QString::fromUtf8(comm.readAll().trimmed());
        byName[name] += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return byName;
}

// Runs the event loop until the flooder prints "done <ms>"; the ms, or none
// on a time-out.
std::optional<double> waitForDone(NodeServer& flooder) {
    static const QRegularExpression done(QStringLiteral("done ([0-9.]+)"));
    QEventLoop loop;
    QTimer poll;
    std::optional<double> ms;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QRegularExpressionMatch match = done.match(flooder.output());
        if (match.hasMatch()) {
            ms = match.captured(1).toDouble();
            loop.quit();
        }
    });
    poll.start(2);
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return ms;
}

// Child process: one flood into the chat core. Prints "result <ms> <bytes>",
// the bytes being resident memory gained with everything held and listed.
int runClient(int count) {
    Seams seams = realSeams();
    seams.operatingSystem = OperatingSystem::Linux;
    installSeams(std::move(seams));
    SocketHandler::_instance().username = QStringLiteral("me");
    ShownChatList shown;
    NodeServer flooder(kFlooder, {QStringLiteral("--count"), QString::number(count)});
    if (!flooder.start()) {
        return 1;
    }
    malloc_trim(0);
    const qint64 before = residentBytes();
    const std::map<QString, qint64> cpuBefore = threadCpuNs();
    SocketHandler::_instance().changeServer(flooder.address());
    const std::optional<double> ms = waitForDone(flooder);
    if (!ms) {
        std::fprintf(stderr, "no acknowledgement within %d ms\n", kTimeoutMs);
        return 1;
    }
    // The process's main thread carries the program's name.
    for (const auto& [name, ns] : threadCpuNs()) {
        const qint64 spent = ns - (cpuBefore.count(name) ? cpuBefore.at(name) : 0);
        if (spent > 1000000) {
            std::fprintf(stderr, "cpu %s %.1f ms\n", qPrintable(name), spent / 1e6);
        }
    }
    shown.list->applyPendingChanges();
    shown.window.repaint();
    malloc_trim(0);
    std::printf("result %.1f %lld\n", *ms, static_cast<long long>(residentBytes() - before));
    return 0;
}

// Parent process: one flood into the JavaScript client.
std::optional<double> runJsClient(int count) {
    NodeServer flooder(kFlooder, {QStringLiteral("--count"), QString::number(count)});
    if (!flooder.start()) {
        return std::nullopt;
    }
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral("node"),
                 {kJsClient, QStringLiteral("--address"), flooder.address()});
    const std::optional<double> ms = waitForDone(flooder);
    client.waitForFinished(kTimeoutMs);
    return ms;
}

struct ClientRun {
    double ms = 0;
    qint64 residentGain = 0;
};

// Parent process: one flood into our client, in a child process.
std::optional<ClientRun> runOurClient(int count) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--client"), QString::number(count)});
    if (!child.waitForFinished(kTimeoutMs) || child.exitCode() != 0) {
        return std::nullopt;
    }
    static const QRegularExpression result(QStringLiteral("result ([0-9.]+) (-?[0-9]+)"));
    const QRegularExpressionMatch match = result.match(QString::fromUtf8(child.readAll()));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return ClientRun{match.captured(1).toDouble(), match.captured(2).toLongLong()};
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The chime plays as on a machine with a sound card, also where there is
// none: GStreamer's fake audio sink keeps time like one. QtMultimedia asks a
// running sound server for a sink of its own, so none is reachable.
void playSoundsOnFakeSink() {
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qputenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX");
    qputenv("PULSE_SERVER", "unix:/nonexistent/varnel-no-sound-server");
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("VARNEL_BENCH_REAL_AUDIO")) {
        playSoundsOnFakeSink();
    }
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == QStringLiteral("--client")) {
        return runClient(args[1].toInt());
    }
    std::vector<int> counts;
    for (const QString& arg : args) {
        counts.push_back(arg.toInt());
    }
    if (counts.empty()) {
        counts = {10000, 50000, 200000};
    }
    std::printf("%8s  %14s  %14s  %6s  %18s\n", "events", "client ev/s", "JS ev/s", "ratio",
                "client RSS/10,000");
    for (const int count : counts) {
        std::vector<double> ours;
        std::vector<double> theirs;
        std::vector<qint64> resident;
        for (int run = 0; run < kRuns; ++run) {
            const std::optional<ClientRun> our = runOurClient(count);
            const std::optional<double> js = runJsClient(count);
            if (!our || !js) {
                std::fprintf(stderr, "a run of %d events failed\n", count);
                return 1;
            }
            ours.push_back(our->ms);
            resident.push_back(our->residentGain);
            theirs.push_back(*js);
        }
        const double ourRate = count / (median(ours) / 1000);
        const double theirRate = count / (median(theirs) / 1000);
        std::printf("%8d  %14.0f  %14.0f  %5.2fx  %14.2f MiB\n", count, ourRate, theirRate,
                    ourRate / theirRate,
                    double(median(resident)) / (1024.0 * 1024.0) / (count / 10000.0));
        std::fflush(stdout);
    }
    return 0;
}
