// How long the UI thread works to send a 5 MB picture through the chat
// connection to the reference server (server/index.js on loopback): the
// call itself, then the delivery of the packet a worker built. The worker's
// own time is reported apart; it never blocks the window.
//
// Needs node and the server's packages: build/bench/bench_picture_send
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app_seams.h"
#include "data/chat_handler.h"
#include "data/socket_handler.h"
#include "data/user_handler.h"
#include "quiet_seams.h"
#include "support/node_server.h"

namespace {

double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    installSeams(quietSeams());

    NodeServer server(QStringLiteral("index.js"));
    if (!server.start()) {
        std::fprintf(stderr, "the reference server did not start\n");
        return 1;
    }
    SocketHandler& socket = SocketHandler::_instance();
    socket.setUri(server.address());
    socket.connect();
    socket.setUsername(QStringLiteral("bench"));
    if (!QTest::qWaitFor([&] { return socket.username == QStringLiteral("bench"); }, 10000)) {
        std::fprintf(stderr, "no connection to the reference server\n");
        return 1;
    }

    QByteArray picture(5 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& byte : picture) {
        byte = static_cast<char>(random.bounded(256));
    }

    constexpr int kRuns = 7;
    std::vector<double> calls;
    std::vector<double> deliveries;
    std::vector<double> workers;
    for (int run = 0; run < kRuns; ++run) {
        picture[0] = static_cast<char>(run);  // a different picture each time
        const size_t heldBefore = ChatHandler::_instance().getMessages().size();
        QElapsedTimer timer;
        timer.start();
        socket.sendImageBytes(picture);
        calls.push_back(msSince(timer));
        timer.restart();
        QThreadPool::globalInstance()->waitForDone();
        workers.push_back(msSince(timer));
        timer.restart();
        QCoreApplication::sendPostedEvents();  // the packet is handed to the WebSocket
        deliveries.push_back(msSince(timer));
        // The server's echo: the picture went through whole.
        if (!QTest::qWaitFor(
                [&] { return ChatHandler::_instance().getMessages().size() > heldBefore; },
                30000)) {
            std::fprintf(stderr, "the server did not echo the picture\n");
            return 1;
        }
    }
    std::printf("5 MB picture, %d runs (medians):\n", kRuns);
    std::printf("  UI thread, sendImageBytes call        %8.2f ms\n", median(calls));
    std::printf("  UI thread, packet to the WebSocket    %8.2f ms\n", median(deliveries));
    std::printf("  UI thread in all                      %8.2f ms\n",
                median(calls) + median(deliveries));
    std::printf("  worker: record text and packet        %8.2f ms\n", median(workers));
    return 0;
}
