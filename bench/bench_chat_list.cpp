// How the message list holds up as history grows: a new message at 1k, 10k
// and 50k messages held, a page of older messages arriving at the top, a
// switch to a channel of 10,000 messages, scrolling, memory per message, and
// a flood of 50,000 messages within a second.
//
// Offscreen by default: build/bench/bench_chat_list
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "app_seams.h"
#include "data/chat_handler.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "quiet_seams.h"
#include "resident_memory.h"
#include "shown_chat_list.h"
#include "ui/chat_list.h"
#include "ui/display_chat_item.h"

namespace {

// Times the message list against stores filled with generated chat. Each benchmark resets the
// stores, fills them with fill(), builds a Window on top and then times changes made through
// ChatHandler or the scroll bar. Store changes reach the list in frame(), which applies and paints
// them synchronously, so a timer around it covers the whole update; flood() alone leaves this to
// the event loop. The stores are process-wide singletons, so resetStores() has to run before each
// fill. Random generators have fixed seeds, which gives the same texts on every run.
const QStringList kWords = {"the",     "chat", "server", "sends", "pages", "in",    "any",  "order",
                            "and",     "we",   "keep",   "every", "row",   "where", "it",   "was",
                            "message", "list", "scroll", "older", "today", "voice", "call", "later",
                            "maybe",   "done", "thanks", "sure",  "ok",    "see"};

// A message of 20 to 200 characters; about one in twenty has a link, one in
// twenty an italic word.
QString realisticText(QRandomGenerator& random, qint64 index) {
    const int length = random.bounded(20, 201);
    QString text;
    // Words are added whole until the length is reached, so the text can run past it by part of a
    // word or link. It can also end one short: with a length of 20, a text that reaches exactly 20
    // loses its trailing space to trimmed() and has 19.
    while (text.size() < length) {
        const int kind = random.bounded(100);
        if (kind < 1) {
            text += QStringLiteral("https://example.org/page/%1 ").arg(index);
        } else if (kind < 2) {
            text += QStringLiteral("*%1* ").arg(kWords[random.bounded(kWords.size())]);
        } else {
            text += kWords[random.bounded(kWords.size())] + QLatin1Char(' ');
        }
    }
    return text.trimmed();
}

// Indices 0, 4, 8 and so on come from "me", the username resetStores() sets, so a quarter of the
// history is the user's own.
ChatItemPtr message(QRandomGenerator& random, qint64 index, const QString& channel = "Default") {
    return std::make_unique<ChatItem>(index, index % 4 == 0 ? "me" : "bob", channel,
                                      realisticText(random, index), ChatItem::kText);
}

// Fresh stores whose channel holds count messages with indices from first.
void fill(const QString& channel, qint64 first, qint64 count, QRandomGenerator& random) {
    // Messages go in as pages of at most 1000, each moved into the store: a count of 10,000 makes
    // ten pages, a count of 100 one short page, and a count of 0 adds nothing.
    for (qint64 start = first; start < first + count; start += 1000) {
        std::vector<ChatItemPtr> page;
        for (qint64 index = start; index < std::min(first + count, start + 1000); ++index) {
            page.push_back(message(random, index, channel));
        }
        ChatHandler::_instance().addChatItems(std::move(page));
    }
}

// SocketHandler is not reset, only given its username, so its other state carries over from one
// benchmark to the next.
void resetStores() {
    ProcessSingleton<ChatHandler>::reset();
    ProcessSingleton<TextStyleHandler>::reset();
    SocketHandler::_instance().username = "me";
}

// The main window's middle, first painted when made.
struct Window : ShownChatList {
    // Painting here keeps the cost of the first layout out of the timed loops.
    Window() { frame(); }
    // Store changes applied, laid out and painted.
    void frame() {
        list->applyPendingChanges();
        // repaint() paints before it returns, whereas update() would leave the work to the event
        // loop, outside the caller's timer.
        window.repaint();
    }
    QScrollBar& bar() { return *list->verticalScrollBar(); }
};

struct Stats {
    double median = 0;
    double p99 = 0;
    double max = 0;
};

// Takes a copy because it sorts, and needs at least one time. With 300 times the median is element
// 150 (the upper of the middle two) and p99 element 297; with 20 they are elements 10 and 19.
Stats stats(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)],
            times.back()};
}

double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

void newMessage(qint64 held) {
    QRandomGenerator random(held);
    resetStores();
    fill("Default", 0, held, random);
    Window shown;
    std::vector<double> times;
    for (int run = 0; run < 300; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Indices go on from held, just after those fill() used. The message is made inside the
        // timed span, so generating its text counts too.
        ChatHandler::_instance().addNewChatItem(message(random, held + run));
        shown.frame();
        times.push_back(msSince(timer));
    }
    const Stats s = stats(times);
    std::printf("new message, %6lld held: median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n",
                static_cast<long long>(held), s.median, s.p99, s.max);
}

void olderPage(qint64 held) {
    QRandomGenerator random(held + 1);
    resetStores();
    // Starts high to leave room below: 20 pages of 100 take the oldest index down to 998,000.
    const qint64 first = 1'000'000;
    fill("Default", first, held, random);
    Window shown;
    std::vector<double> times;
    int moved = 0;
    qint64 oldest = first;
    for (int run = 0; run < 20; ++run) {
        shown.bar().setValue(0);  // at the top, as when the request went out
        shown.frame();
        // Looked up anew in each run, because the page added by the run before changes which
        // message is at the front. Its row's top is compared after the update to tell whether the
        // rows in view stayed in place.
        const qint64 watched = ChatHandler::_instance().getMessages().front()->itemIndex;
        const int before = shown.list->rowWidget(watched)->geometry().top();
        std::vector<ChatItemPtr> page;
        for (qint64 index = oldest - 100; index < oldest; ++index) {
            page.push_back(message(random, index));
        }
        oldest -= 100;
        // Called, like the making of the page, before the timer starts, so that only the store and
        // list work is measured.
        SocketHandler::_instance().resetRequesting();
        QElapsedTimer timer;
        timer.start();
        ChatHandler::_instance().addChatItems(std::move(page));
        shown.frame();
        times.push_back(msSince(timer));
        moved += shown.list->rowWidget(watched)->geometry().top() != before ? 1 : 0;
    }
    const Stats s = stats(times);
    std::printf(
        "100 older at the top, %6lld held: median %6.2f ms  max %6.2f ms  "
        "(rows in view moved: %d of 20 times)\n",
        static_cast<long long>(held), s.median, s.max, moved);
}

void channelSwitch() {
    QRandomGenerator random(3);
    resetStores();
    fill("Default", 0, 100, random);
    fill("big", 0, 10000, random);
    Window shown;
    std::vector<double> times;
    for (int run = 0; run < 10; ++run) {
        // The way back to "Default" is painted but not timed, so that each measured switch starts
        // from a finished frame of the small channel.
        ChatHandler::_instance().changeChannel("Default");
        shown.frame();
        QElapsedTimer timer;
        timer.start();
        ChatHandler::_instance().changeChannel("big");
        shown.frame();
        times.push_back(msSince(timer));
    }
    const Stats s = stats(times);
    std::printf(
        "switch to a channel of 10,000, to the first painted frame: median %6.2f ms  "
        "max %6.2f ms\n",
        s.median, s.max);
}

void scrolling() {
    QRandomGenerator random(5);
    resetStores();
    fill("Default", 0, 10000, random);
    Window shown;
    std::vector<double> times;
    for (int run = 0; run < 300; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Only the view moves and the stores stay as they are, so a repaint is enough and no
        // pending changes need applying.
        shown.bar().setValue(shown.bar().value() - shown.bar().pageStep());
        shown.window.repaint();
        times.push_back(msSince(timer));
    }
    const Stats s = stats(times);
    std::printf(
        "scroll one page up (300 pages of 10,000): median %6.2f ms  p99 %6.2f ms  max "
        "%6.2f ms\n",
        s.median, s.p99, s.max);
}

void memory() {
    constexpr qint64 kHeld = 50000;
    resetStores();
    // Hands freed heap pages back to the system, so that the resident size reflects memory in use.
    // It is repeated before each reading to keep the three comparable.
    malloc_trim(0);
    const qint64 before = residentBytes();
    QRandomGenerator random(9);
    fill("Default", 0, kHeld, random);
    auto shown = std::make_unique<Window>();
    malloc_trim(0);
    const qint64 held = residentBytes();
    // Every row once in view: every message has its rendering now.
    shown->bar().setValue(shown->bar().maximum());
    // The scroll bar clamps its value at its minimum, so the last step, even if shorter than a
    // page, lands on 0 and ends the loop.
    while (shown->bar().value() > 0) {
        shown->bar().setValue(shown->bar().value() - shown->bar().pageStep());
    }
    malloc_trim(0);
    const qint64 seen = residentBytes();
    // Both figures are taken from the same starting point, so the second includes the first, and
    // the window's own memory is spread over the messages in both.
    std::printf(
        "memory per message, %lld held: %6.0f bytes as listed, %6.0f bytes with every "
        "rendering made (%d renderings)\n",
        static_cast<long long>(kHeld), double(held - before) / kHeld, double(seen - before) / kHeld,
        shown->list->renderingsHeld());
}

void flood() {
    constexpr int kMessages = 50000;
    constexpr int kPerTick = 50;  // every millisecond: 50,000 in about a second
    QRandomGenerator random(13);
    resetStores();
    fill("Default", 0, 1000, random);
    Window shown;
    int applied = 0;
    int sent = 0;
    std::vector<double> frameGaps;
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    QElapsedTimer total;
    total.start();
    // What the user feels: the longest time the event loop was busy between
    // two turns of a 1 ms heartbeat.
    double longestBlock = 0;
    QElapsedTimer heartbeatClock;
    heartbeatClock.start();
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        // The gap includes the timer's own 1 ms interval, so an idle loop reads about 1 ms and not
        // 0.
        longestBlock = std::max(longestBlock, msSince(heartbeatClock));
        heartbeatClock.start();
    });
    heartbeat.start(1);
    QObject::connect(shown.list, &ChatList::rowsUpdated, [&] {
        if (applied++ > 0) {  // from one update to the next
            frameGaps.push_back(msSince(sinceFrame));
        }
        sinceFrame.start();
    });
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] {
        // sent outlives the ticks and caps the total; once it reaches kMessages, further ticks add
        // nothing. The messages are made on the UI thread, so this work counts towards
        // longestBlock.
        for (int i = 0; i < kPerTick && sent < kMessages; ++i, ++sent) {
            ChatHandler::_instance().addNewChatItem(message(random, 1000 + sent));
        }
    });
    sender.start(1);
    // Waits for the list's row count, not the store's, so the total time includes the list
    // catching up after the last message. Nothing here calls frame(): the list has to update
    // itself from the event loop.
    while (shown.list->state().rowCount() < 1000 + kMessages) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double seconds = msSince(total) / 1000;
    std::printf(
        "flood of %d messages: over in %.2f s, %d list updates (%.0f per second, "
        "shortest gap %.1f ms), longest time the window did not answer %.1f ms\n",
        kMessages, seconds, applied, applied / seconds,
        frameGaps.empty() ? 0.0 : *std::min_element(frameGaps.begin(), frameGaps.end()),
        longestBlock);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Has to come before QApplication, which picks its platform plugin while it is constructed.
    offscreenUnlessTold();
    QApplication app(argc, argv);
    installSeams(quietSeams());

    for (qint64 held : {1000, 10000, 50000}) {
        newMessage(held);
    }
    for (qint64 held : {10000, 50000}) {
        olderPage(held);
    }
    channelSwitch();
    scrolling();
    flood();
    memory();
    return 0;
}
