// What received pictures cost the UI thread once they are in the list: ten
// picture rows of one format each time (PNG, JPEG, GIF, a 9.5 MB SVG, BMP,
// ICO, PPM), then one-pixel window resizes, font size changes and channel
// switches, in a 1000×700 window. Prints the longest single stall of the UI
// thread and its total time over each kind of change, as processor time of
// the UI thread (what it did, however busy the machine) and as wall time
// (what a user waits, which includes other programs' turns). A frame is
// 16 ms: no stall should reach it.
//
// Offscreen by default: build/bench/bench_picture_rows [PNG JPEG GIF SVG BMP ICO PPM]
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "app_seams.h"
#include "data/chat_handler.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "platform/picture_decoder.h"
#include "quiet_seams.h"
#include "shown_chat_list.h"
#include "support/test_pictures.h"

namespace {

constexpr int kRows = 10;
constexpr int kChanges = 20;

// A photo-like picture (noise over a gradient), so that compressed formats
// are not trivially small.
QImage photo(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525U + 1013904223U;
            const int noise = int(seed >> 28);
            line[x] = qRgb((x * 255 / size.width() + noise) & 0xFF,
                           (y * 255 / size.height() + noise) & 0xFF, (noise * 16) & 0xFF);
        }
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// About 9.5 MB of SVG: many small paths, as a peer could send.
QByteArray largeSvg() {
    QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="900">)";
    int i = 0;
    while (svg.size() < 9'500'000) {
        svg += QStringLiteral(R"(<path d="M%1 %2 L%3 %4 L%5 %6 Z" fill="#%7"/>)")
                   .arg(i % 1200)
                   .arg((i / 7) % 900)
                   .arg((i * 3) % 1200)
                   .arg((i * 5) % 900)
                   .arg((i * 11) % 1200)
                   .arg((i * 13) % 900)
                   .arg(i % 0xFFFFFF, 6, 16, QLatin1Char('0'))
                   .toLatin1();
        ++i;
    }
    svg += "</svg>";
    return svg;
}

struct Format {
    const char* name;
    QByteArray bytes;
};

// The processor time the calling thread has used, in ms.
double threadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The UI thread's processor time and wall time over one piece of work.
struct Stall {
    double cpu = 0;
    double wall = 0;
};

template <typename Work>
Stall timed(Work&& work) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadMs();
    work();
    return {threadMs() - cpu, double(timer.nsecsElapsed()) / 1e6};
}

void resetStores() {
    ProcessSingleton<ChatHandler>::reset();
    ProcessSingleton<TextStyleHandler>::reset();
    SocketHandler::_instance().username = "me";
}

// Lets every worker finish and every answer it posted be handled.
void settle() {
    for (int round = 0; round < 3; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

struct UiTime {
    Stall longest;
    Stall total;
    void add(Stall stall) {
        longest.cpu = std::max(longest.cpu, stall.cpu);
        longest.wall = std::max(longest.wall, stall.wall);
        total.cpu += stall.cpu;
        total.wall += stall.wall;
    }
};

// One change, as the UI thread sees it: the change itself with the frame it
// brings, then whatever it left waiting on the event loop. Each of the two
// is one stall.
void measure(UiTime& time, ChatList& list, QWidget& window, const std::function<void()>& change) {
    time.add(timed([&] {
        change();
        list.applyPendingChanges();
        window.repaint();
    }));
    // What the change sent to workers is theirs; their answers are the UI
    // thread's again.
    QThreadPool::globalInstance()->waitForDone();
    time.add(timed([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        list.applyPendingChanges();
    }));
}

void run(const Format& format) {
    resetStores();
    ChatHandler& chat = ChatHandler::_instance();
    std::vector<ChatItemPtr> items;
    for (int index = 0; index < kRows; ++index) {
        items.push_back(
            std::make_unique<ChatItem>(index, "bob", "Default", format.bytes, ChatItem::kImage));
        items.push_back(std::make_unique<ChatItem>(index, "bob", "other", QStringLiteral("hello"),
                                                   ChatItem::kText));
    }
    chat.addChatItems(std::move(items));

    ShownChatList shown;
    shown.list->applyPendingChanges();
    shown.window.repaint();
    settle();

    const PictureReadCounts before = pictureReadCounts();
    UiTime resize;
    for (int i = 0; i < kChanges; ++i) {
        measure(resize, *shown.list, shown.window,
                [&] { shown.window.resize(1000 + (i % 2), 700); });
    }
    UiTime font;
    for (int i = 0; i < kChanges; ++i) {
        measure(font, *shown.list, shown.window, [i] {
            if (i % 2 == 0) {
                TextStyleHandler::_instance().increaseFontSize();
            } else {
                TextStyleHandler::_instance().decreaseFontSize();
            }
        });
    }
    UiTime channel;
    for (int i = 0; i < kChanges; ++i) {
        measure(channel, *shown.list, shown.window,
                [&chat, i] { chat.changeChannel(i % 2 == 0 ? "other" : "Default"); });
    }
    const PictureReadCounts after = pictureReadCounts();
    std::printf(
        "%-5s %5.2f MB x %d  (pictures read during the changes: %d; on the UI thread "
        "ever: %d)\n",
        format.name, double(format.bytes.size()) / 1e6, kRows,
        after.headers + after.decodes - before.headers - before.decodes, after.onUiThread);
    const auto print = [](const char* change, const UiTime& time) {
        std::printf(
            "    %-15s longest stall %8.2f ms CPU %8.2f ms wall   total %9.2f ms CPU %9.2f "
            "ms wall\n",
            change, time.longest.cpu, time.longest.wall, time.total.cpu, time.total.wall);
    };
    print("resize", resize);
    print("font size", font);
    print("channel switch", channel);
}

}  // namespace

int main(int argc, char* argv[]) {
    offscreenUnlessTold();
    QApplication app(argc, argv);
    installSeams(quietSeams());

    const QImage picture = photo(QSize(2400, 1600));
    const QImage small = photo(QSize(256, 256));
    const std::vector<Format> formats = {
        {"PNG", encoded(picture, "PNG")},
        {"JPEG", encoded(picture, "JPEG")},
        {"GIF", encodedGif(picture.size(), Qt::darkCyan, 3)},
        {"SVG", largeSvg()},
        {"BMP", encoded(picture, "BMP")},
        {"ICO", encoded(small, "ICO")},
        {"PPM", encoded(picture, "PPM")},
    };
    std::printf("%d one-pixel resizes, %d font size changes, %d channel switches each\n", kChanges,
                kChanges, kChanges);
    // Formats named on the command line only, else all of them.
    const QStringList only = app.arguments().mid(1);
    for (const Format& format : formats) {
        if (only.isEmpty() || only.contains(QLatin1String(format.name))) {
            run(format);
        }
    }
    return 0;
}
