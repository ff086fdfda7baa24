// Chat items from a server's JSON object (ChatItem::fromJson, after the JSON
// reader), and every text the client makes of a received item: the record
// text sent back for edits, the entries and their JSON.
#include <QVariantMap>

#include "data/chat_item.h"
#include "data/value_text.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/strict_json_equal.h"

namespace {

// A picture's bytes, as its item's record text writes them: "[137, 80, 78]".
void checkByteList(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString expected = QStringLiteral("[");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            expected += QLatin1String(", ");
        }
        // The cast makes the byte unsigned: where char is signed, the first byte of a PNG, 0x89,
        // would otherwise come out as -119 instead of 137.
        expected += QString::number(static_cast<quint8>(bytes.at(i)));
    }
    expected += QLatin1Char(']');
    // Starting from "x" shows that appendByteListText adds to the text it is given and leaves what
    // was there.
    QString written = QStringLiteral("x");
    appendByteListText(bytes, written);
    FUZZ_CHECK(written == QLatin1Char('x') + expected);
    // The length is that of the list alone, without the "x"; for no bytes the list is "[]", so 2.
    FUZZ_CHECK(byteListTextLength(bytes) == expected.size());

    const ChatItem picture(7, QStringLiteral("u"), QStringLiteral("c"), bytes, ChatItem::kImage);
    FUZZ_CHECK(picture.recordText() ==
               QStringLiteral("{itemIndex: 7, userName: \"u\", channel: \"c\", content: ") +
                   expected + QStringLiteral(", type: i}"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs on the raw input before any parsing, so inputs that are not JSON still test the byte
    // list.
    checkByteList(data, size);
    const std::optional<QVariant> json = readJson(fuzzText(data, size));
    if (!json) {
        return 0;
    }
    const std::unique_ptr<ChatItem> item = ChatItem::fromJson(*json);
    if (!item) {
        return 0;
    }
    // A key the object lacks reads here as 0 or an empty text, so an item accepted without it must
    // hold the same.
    const QVariantMap map = json->toMap();
    FUZZ_CHECK(item->itemIndex == map.value(QStringLiteral("itemIndex")).toLongLong());
    FUZZ_CHECK(item->userName == map.value(QStringLiteral("userName")).toString());
    FUZZ_CHECK(item->channel == map.value(QStringLiteral("channel")).toString());
    FUZZ_CHECK(item->type == map.value(QStringLiteral("type")).toString());
    FUZZ_CHECK(strictJsonEqual(item->content, map.value(QStringLiteral("content"))));

    const QString record = item->recordText();
    FUZZ_CHECK(record.startsWith(QStringLiteral("{itemIndex: ")) && record.endsWith(u'}'));
    FUZZ_CHECK(record.contains(item->userName) && record.contains(item->channel));

    const ChatItem::Entries entries = item->toJson();
    // Counted before the entries go into the map, where a repeated key would overwrite the earlier
    // one and go unnoticed.
    FUZZ_CHECK(entries.size() == 5);
    QVariantMap object;
    for (const auto& [key, value] : entries) {
        object.insert(key, value);
    }
    QString written;
    appendJson(object, written);
    FUZZ_CHECK(readJson(written).has_value());

    if (item->type == ChatItem::kText) {
        // The server finds the end of a text by its first unescaped quote.
        const QString quoted = item->contentToJson().toString();
        // The size check rules out a lone quote, which would pass as both the opening and the
        // closing one.
        FUZZ_CHECK(quoted.size() >= 2 && quoted.startsWith(u'"') && quoted.endsWith(u'"'));
        // Looks only between the outer quotes: a"b written as "a\"b" has six characters, so
        // indexes 1 to 4 are checked, and the quote at 3 passes because a backslash stands at 2.
        for (qsizetype i = 1; i + 1 < quoted.size(); ++i) {
            FUZZ_CHECK(quoted.at(i) != u'"' || quoted.at(i - 1) == u'\\');
        }
    }
    return 0;
}
