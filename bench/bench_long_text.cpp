// What one very long text message costs the UI thread: received (stored) and
// shown by the message list, for a text of words and for one word without a
// break (a pasted base64 string), of 1, 16 and 50 MiB; then three steps of
// "Show more", and the window made narrower (the opened message laid out
// anew, a part per frame). Prints the longest single stall and the total
// time.
//
// Offscreen by default: build/bench/bench_long_text [MiB ...]   (default 1 16 50)
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app_seams.h"
#include "data/chat_handler.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "quiet_seams.h"
#include "shown_chat_list.h"
#include "ui/chat_list.h"

namespace {

// length UTF-16 code units of words and spaces.
QString words(qsizetype length) {
    static const QStringList kWords = {"the",  "chat",  "server", "sends", "pages",
                                       "in",   "any",   "order",  "and",   "we",
                                       "keep", "every", "row",    "where", "it"};
    QString text;
    text.reserve(length);
    for (int i = 0; text.size() < length; ++i) {
        text += kWords[(i * 7) % kWords.size()];
        text += u' ';
    }
    text.truncate(length);
    return text;
}

// length code units of letters and digits: one word without a break
// opportunity anywhere (base64 without its "+" and "/", after which lines
// may break).
QString oneWord(qsizetype length) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i) {
        text[i] = QLatin1Char(kDigits[(i * 37 + i / 62) % 62]);
    }
    return text;
}

struct Timings {
    double longest = 0;
    double total = 0;
    void add(double ms) {
        longest = std::max(longest, ms);
        total += ms;
    }
};

template <typename Work>
double timed(Work&& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

void receiveAndShow(const char* name, const QString& text) {
    ProcessSingleton<ChatHandler>::reset();
    ProcessSingleton<TextStyleHandler>::reset();
    SocketHandler::_instance().username = "me";
    ChatHandler::_instance().addNewChatItem(
        std::make_unique<ChatItem>(0, "bob", "Default", QStringLiteral("hello"), ChatItem::kText));
    ShownChatList shown;
    shown.list->applyPendingChanges();
    shown.window.repaint();

    // Made where the network thread makes it; from here on the UI thread.
    auto item = std::make_unique<ChatItem>(1, "bob", "Default", text, ChatItem::kText);
    Timings receive;
    const double store = timed([&] { ChatHandler::_instance().addNewChatItem(std::move(item)); });
    const double apply = timed([&] { shown.list->applyPendingChanges(); });
    const double paint = timed([&] { shown.window.repaint(); });
    const double repaint = timed([&] { shown.window.repaint(); });
    for (double part : {store, apply, paint, repaint}) {
        receive.add(part);
    }
    const int heightShown = shown.list->state().rowHeight(1);

    Timings more;
    for (int step = 0; step < 3; ++step) {
        more.add(timed([&] { shown.list->showMore(1); }));
        more.add(timed([&] { shown.window.repaint(); }));
    }
    // Narrower: the opened message is laid out anew, a part per frame.
    Timings narrower;
    narrower.add(timed([&] {
        shown.window.resize(700, 700);
        shown.window.repaint();
    }));
    int frames = 1;
    while (shown.list->viewOf(1)->layoutPending()) {
        const double ms = timed([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            shown.window.repaint();
        });
        narrower.add(ms);
        frames += ms > 0.5 ? 1 : 0;
    }
    const double mib = double(text.size()) / (1024 * 1024);
    std::printf(
        "%-26s receive and show: longest stall %8.1f ms, total %8.1f ms (%7.1f ms per MiB), row "
        "%d px; 3 x show more: longest %6.1f ms, total %6.1f ms\n"
        "%26s (store %.1f, list update %.1f, first paint %.1f, next paint %.1f ms); then "
        "narrower: longest %.1f ms, total %.1f ms over %d frames\n",
        name, receive.longest, receive.total, receive.total / mib, heightShown, more.longest,
        more.total, "", store, apply, paint, repaint, narrower.longest, narrower.total, frames);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    offscreenUnlessTold();
    QApplication app(argc, argv);
    installSeams(quietSeams());

    std::vector<double> sizes;
    for (const QString& argument : app.arguments().mid(1)) {
        sizes.push_back(argument.toDouble());
    }
    if (sizes.empty()) {
        sizes = {1, 16, 50};
    }
    for (double mib : sizes) {
        const auto length = qsizetype(mib * 1024 * 1024);
        const QByteArray size = QByteArray::number(mib);
        receiveAndShow(QByteArray(size + " MiB of words").constData(), words(length));
        receiveAndShow(QByteArray(size + " MiB, one word").constData(), oneWord(length));
    }
    return 0;
}
