// Latency of the real secure storage: the availability check, a write and a
// read of a settings-sized record, 20 rounds. Needs a Secret Service; run it
// inside a keyring of its own:
//   tests/support/with_keyring.sh build/bench/bench_secure_storage
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/keychain_secure_storage.h"

namespace {

// Starts one asynchronous call and runs the event loop until it answers;
// returns the milliseconds it took (negative: no answer within 10 s).
template <typename Start>
double timedCall(Start&& start) {
    QEventLoop loop;
    bool answered = false;
    QElapsedTimer timer;
    timer.start();
    start([&] {
        answered = true;
        loop.quit();
    });
    if (!answered) {
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return answered ? static_cast<double>(timer.nsecsElapsed()) / 1e6 : -1.0;
}

void report(const char* name, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-30s median %8.2f ms   max %8.2f ms   (%zu rounds)\n", name,
                times[times.size() / 2], times.back(), times.size());
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    KeychainSecureStorage storage;
    const QString record = QStringLiteral(
        "{\"currentServer\": \"http://127.0.0.1:3000/\", \"username\": \"user7\", \"font\": \"\", "
        "\"fontSize\": 22.0, \"serverList\": \"[http://127.0.0.1:3000/]\"}");
    std::vector<double> checks, writes, reads;
    for (int round = 0; round < 20; ++round) {
        bool available = false;
        checks.push_back(timedCall([&](auto done) {
            storage.checkAvailable(nullptr, [&, done](bool ok) {
                available = ok;
                done();
            });
        }));
        if (!available) {
            std::printf("no Secret Service answers; run inside tests/support/with_keyring.sh\n");
            return 1;
        }
        writes.push_back(timedCall(
            [&](auto done) { storage.write("bench", record, nullptr, [done](bool) { done(); }); }));
        reads.push_back(timedCall([&](auto done) {
            storage.read("bench", nullptr, [done](std::optional<QString>) { done(); });
        }));
    }
    report("checkAvailable", checks);
    report("write (settings record)", writes);
    report("read (settings record)", reads);
    return 0;
}
