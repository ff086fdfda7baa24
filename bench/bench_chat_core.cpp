// How long the chat core takes for its heaviest work: a live item arriving
// while a channel holds 10,000 items, a backlog of 100 pages of 100 items
// arriving in random order, and the record text of a 5 MB picture.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <algorithm>

#include <malloc.h>

#include "app_seams.h"
#include "bench_timer.h"
#include "data/chat_handler.h"
#include "data/chat_item.h"
#include "data/chat_item_reader.h"
#include "net/socket_io_packet.h"
#include "quiet_seams.h"

namespace {

ChatItemPtr textItem(qint64 index, const QString& user = QStringLiteral("bob")) {
    return std::make_unique<ChatItem>(index, user, QStringLiteral("Default"),
                                      QStringLiteral("message number %1 with some text").arg(index),
                                      ChatItem::kText);
}

void fillDefault(qint64 count) {
    ProcessSingleton<ChatHandler>::reset();
    std::vector<ChatItemPtr> page;
    for (qint64 i = 0; i < count; ++i) {
        page.push_back(textItem(i * 2));  // even indices: room for odd ones in between
    }
    ChatHandler::_instance().addChatItems(std::move(page));
}

// The JSON of flood items as a socket.io 2 server writes them: about 80
// characters with non-ASCII letters, quotes and backslashes.
QStringList floodItemTexts(int count) {
    const QStringList users{"ann", "bob", "me", "cy", "dee"};
    const QStringList channels{"Default", "general", "random", "dev"};
    const QStringList phrases{
        QStringLiteral(
            "Gr\u00fc\u00dfe aus K\u00f6ln \u2014 \\\"Z\u00fcrich\\\" ist auch sch\u00f6n, "
            "C:\\\\Users\\\\ann\\\\ bleibt"),
        QStringLiteral(
            "plain words only, nothing to escape in this one at all, about eighty chars"),
    };
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        texts.append(QStringLiteral("{\"itemIndex\":%1,\"userName\":\"%2\",\"channel\":\"%3\","
                                    "\"type\":\"t\",\"content\":\"%4 #%5\"}")
                         .arg(i / 4)
                         .arg(users[i % 5], channels[i % 4], phrases[i % 2])
                         .arg(i));
    }
    return texts;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    installSeams(quietSeams());

    {
        const QStringList texts = floodItemTexts(200000);
        std::vector<ChatItemPtr> items;
        items.reserve(texts.size());
        benchMedianMs("read 200,000 flood items from their JSON", 5, [&] {
            items.clear();
            ChatItemReader reader;
            for (const QString& text : texts) {
                items.push_back(reader.read(text));
            }
        });
        if (items.size() != 200000 || !items.back()) {
            std::printf("reading failed\n");
            return 1;
        }
    }

    // Live inserts into a channel of 10,000 items (5,000 inserts each run,
    // the time shown is per insert).
    constexpr int kInserts = 5000;
    fillDefault(10000);
    qint64 next = 20000;
    const double atEnd = benchMedianMs("live item after 10,000 held (x5000)", 7, [&] {
        for (int i = 0; i < kInserts; ++i) {
            ChatHandler::_instance().addNewChatItem(textItem(next++));
        }
    });
    std::printf("    = %.2f us per live item at the end\n", atEnd * 1000 / kInserts);

    fillDefault(10000);
    QRandomGenerator random(11);
    const double inside = benchMedianMs("live item inside 10,000+ held (x5000)", 7, [&] {
        for (int i = 0; i < kInserts; ++i) {
            ChatHandler::_instance().addNewChatItem(textItem(random.bounded(10000) * 2 + 1));
        }
    });
    std::printf("    = %.2f us per live item at a random place\n", inside * 1000 / kInserts);

    // A backlog of 100 pages of 100 items; pages in random order, overlapping
    // by 10 items each.
    std::vector<std::vector<qint64>> pageIndices;
    for (int page = 0; page < 100; ++page) {
        std::vector<qint64> indices;
        for (int i = 0; i < 100; ++i) {
            indices.push_back(page * 90 + i);
        }
        pageIndices.push_back(indices);
    }
    benchMedianMs("backlog of 100 pages x 100 items, random order", 11, [&] {
        ProcessSingleton<ChatHandler>::reset();
        std::shuffle(pageIndices.begin(), pageIndices.end(), *QRandomGenerator::global());
        for (const std::vector<qint64>& indices : pageIndices) {
            std::vector<ChatItemPtr> page;
            for (qint64 index : indices) {
                page.push_back(textItem(index));
            }
            ChatHandler::_instance().addChatItems(std::move(page));
        }
        if (ChatHandler::_instance().getMessages().size() != 9010) {
            std::abort();
        }
    });

    // The record text of a 5 MB picture, and the whole "image" event it
    // travels in.
    QByteArray picture(5 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator bytes(7);
    for (char& byte : picture) {
        byte = static_cast<char>(bytes.bounded(256));
    }
    const ChatItem item(ChatItem::kLocalIndex, QStringLiteral("user7"), QStringLiteral("Default"),
                        picture, ChatItem::kImage);
    //
    // Two readings: "cold" with glibc's defaults, where every buffer this size
    // is fresh memory from the system (its first write costs page faults,
    // about 3 ms per MB on the virtual machines we measured on), and "warm",
    // where malloc keeps big blocks, so the time is the writing alone.
    const auto pictureRuns = [&](const char* heat) {
        QString record;
        benchMedianMs(qPrintable(QStringLiteral("record text of a 5 MB picture, %1").arg(heat)), 11,
                      [&] { record = item.recordText(); });
        std::printf("    %lld characters\n", static_cast<long long>(record.size()));
        record.clear();
        QString event;
        benchMedianMs(
            qPrintable(
                QStringLiteral("record text + \"image\" packet, 5 MB picture, %1").arg(heat)),
            11, [&] {
                event =
                    encodeSocketIoEvent(QVariantList{QStringLiteral("image"), item.recordText()});
            });
    };
    pictureRuns("cold");
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    pictureRuns("warm");
    return 0;
}
