/*
 * Checks how a chat item is made from received JSON and how it is turned back into text, entries
 * and an order. An object comes in on two routes, ChatItem::fromJson over parsed values and
 * ChatItemReader over the raw text, and one table drives both so that they cannot drift apart. The
 * record text is also built twice, by recordText and from toJson's entries through
 * appendValueText, and both must equal the same expected string. The test functions share no items
 * or readers, so none relies on another having run first.
 */
#include <QTest>

#include "data/chat_item.h"
#include "data/chat_item_reader.h"
#include "data/value_text.h"
#include "net/json_reader.h"

namespace {

// Text that readJson refuses becomes an invalid QVariant here, so a mistyped literal shows up only
// in the checks on the item made from it.
QVariant json(const char* text) {
    return readJson(QString::fromUtf8(text)).value_or(QVariant());
}

}  // namespace

// Qt Test runs the private slots as tests, but a slot ending in _data fills the table for the slot
// of the same name without that ending. Rename such a pair together.
class TestChatItem : public QObject {
    Q_OBJECT
  private slots:
    // A row that is to be rejected must still be valid JSON: the test first requires readJson to
    // succeed, so unparsable text would fail the row whatever its accepted column says.
    void fromJsonAcceptsOrRejects_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("accepted");
        const char* full = R"({"itemIndex":5,"userName":"ann","channel":"Default","type":"t",)"
                           R"("content":"hi"})";
        QTest::newRow("complete") << full << true;
        QTest::newRow("other keys ignored")
            << R"({"itemIndex":5,"userName":"a","channel":"c","type":"t","x":[1]})" << true;
        // Content is the one optional key of the five; the rows further down drop itemIndex,
        // channel and type in turn, and each is refused.
        QTest::newRow("no content")
            << R"({"itemIndex":5,"userName":"a","channel":"c","type":"t"})" << true;
        QTest::newRow("unknown type code kept")
            << R"({"itemIndex":5,"userName":"a","channel":"c","type":"zz"})" << true;
        QTest::newRow("negative index")
            << R"({"itemIndex":-120,"userName":"a","channel":"c","type":"t"})" << true;
        // The spelling decides, not the value: 5.0 and 5e0 both equal 5 but are refused, as only a
        // number written as a plain integer counts as an index.
        QTest::newRow("index 5.0")
            << R"({"itemIndex":5.0,"userName":"a","channel":"c","type":"t"})" << false;
        QTest::newRow("index 5e0")
            << R"({"itemIndex":5e0,"userName":"a","channel":"c","type":"t"})" << false;
        QTest::newRow("index \"5\"")
            << R"({"itemIndex":"5","userName":"a","channel":"c","type":"t"})" << false;
        QTest::newRow("index 5.5")
            << R"({"itemIndex":5.5,"userName":"a","channel":"c","type":"t"})" << false;
        QTest::newRow("index true")
            << R"({"itemIndex":true,"userName":"a","channel":"c","type":"t"})" << false;
        QTest::newRow("no index") << R"({"userName":"a","channel":"c","type":"t"})" << false;
        QTest::newRow("null index")
            << R"({"itemIndex":null,"userName":"a","channel":"c","type":"t"})" << false;
        QTest::newRow("null userName")
            << R"({"itemIndex":1,"userName":null,"channel":"c","type":"t"})" << false;
        QTest::newRow("numeric userName")
            << R"({"itemIndex":1,"userName":7,"channel":"c","type":"t"})" << false;
        QTest::newRow("no channel") << R"({"itemIndex":1,"userName":"a","type":"t"})" << false;
        QTest::newRow("list channel")
            << R"({"itemIndex":1,"userName":"a","channel":["c"],"type":"t"})" << false;
        QTest::newRow("no type") << R"({"itemIndex":1,"userName":"a","channel":"c"})" << false;
        QTest::newRow("object type")
            << R"({"itemIndex":1,"userName":"a","channel":"c","type":{}})" << false;
        QTest::newRow("not an object") << R"([1,"a","c","t"])" << false;
        // The JSON value is one string that merely looks like a record; it must not be unpacked
        // into an item.
        QTest::newRow("a string") << "\"{itemIndex: 1}\"" << false;
        // This is 2^63, one more than the largest qint64. It has to be refused rather than wrapped
        // or rounded.
        QTest::newRow("index beyond 64 bits")
            << R"({"itemIndex":9223372036854775808,"userName":"a","channel":"c","type":"t"})"
            << false;
        // A repeated key counts with its last value, both ways round.
        QTest::newRow("bad index repeated good")
            << R"({"itemIndex":"5","userName":"a","channel":"c","type":"t","itemIndex":5})" << true;
        QTest::newRow("good name repeated null")
            << R"({"itemIndex":5,"userName":"a","channel":"c","type":"t","userName":null})"
            << false;
        QTest::newRow("escaped key")
            << "{\"item\\u0049ndex\":5,\"userName\":\"a\",\"channel\":\"c\",\"type\":\"t\"}"
            << true;
        QTest::newRow("escapes in names and text")
            << "{\"itemIndex\":5,\"userName\":\"a\\\"b\",\"channel\":\"\\u65e5\",\"type\":\"t\","
               "\"content\":\"x\\\\y \\\"q\\\"\"}"
            << true;
        QTest::newRow("white space everywhere")
            << " { \"itemIndex\" : 5 ,\n\"userName\":\"a\",\t\"channel\":\"c\",\"type\":\"t\" } "
            << true;
        // Content may be any JSON value. The nested map mixes an integer, a fraction and a null,
        // so both routes must build equal values at depth too.
        QTest::newRow("nested content")
            << R"({"itemIndex":5,"userName":"a","channel":"c","type":"x","content":{"k":[1,2.5,null]}})"
            << true;
        // Empty texts stay empty, not null, also the first time the reader
        // meets them.
        QTest::newRow("empty names")
            << R"({"itemIndex":5,"userName":"","channel":"","type":""})" << true;
    }
    // Both ways in: received values (fromJson) and received JSON text
    // (ChatItemReader) accept and reject the same objects and make the same
    // items.
    void fromJsonAcceptsOrRejects() {
        QFETCH(QString, object);
        QFETCH(bool, accepted);
        const std::optional<QVariant> value = readJson(object);
        // Must come before the dereference below, which needs a parsed value.
        QVERIFY(value.has_value());
        const std::unique_ptr<ChatItem> fromValues = ChatItem::fromJson(*value);
        QCOMPARE(fromValues != nullptr, accepted);
        // A new reader for each row has seen no names yet; names met again are covered by
        // readerKeepsEveryItemsOwnNames.
        ChatItemReader reader;
        const std::unique_ptr<ChatItem> fromText = reader.read(object);
        QCOMPARE(fromText != nullptr, accepted);
        // QCOMPARE leaves the function on a mismatch, so with accepted true both pointers are
        // known to be set here.
        if (accepted) {
            QCOMPARE(fromText->itemIndex, fromValues->itemIndex);
            QCOMPARE(fromText->userName, fromValues->userName);
            QCOMPARE(fromText->channel, fromValues->channel);
            QCOMPARE(fromText->type, fromValues->type);
            // QString's == takes a null text and an empty one as equal.
            QCOMPARE(fromText->userName.isNull(), fromValues->userName.isNull());
            QCOMPARE(fromText->channel.isNull(), fromValues->channel.isNull());
            QCOMPARE(fromText->type.isNull(), fromValues->type.isNull());
            // QVariant's == can call an integer and a double of the same value equal, so the
            // stored type is compared as well.
            QCOMPARE(fromText->content.typeId(), fromValues->content.typeId());
            QCOMPARE(fromText->content, fromValues->content);
        }
    }

    // The reader shares the text of names it has seen, and never mixes
    // them up.
    void readerKeepsEveryItemsOwnNames() {
        ChatItemReader reader;
        std::vector<std::unique_ptr<ChatItem>> items;
        // Twenty user names and three channels repeat out of step: item 0 is u0 in c0, item 20 is
        // u0 again but in c2. A reader that tied a channel to a user name would be caught.
        for (int i = 0; i < 40; ++i) {
            items.push_back(reader.read(
                QStringLiteral(R"({"itemIndex":%1,"userName":"u%2","channel":"c%3","type":"t"})")
                    .arg(i)
                    .arg(i % 20)
                    .arg(i % 3)));
            QVERIFY(items.back());
        }
        // Checked only after all the reading, so that a later read changing text shared with an
        // earlier item would show.
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(items[i]->userName, QStringLiteral("u%1").arg(i % 20));
            QCOMPARE(items[i]->channel, QStringLiteral("c%1").arg(i % 3));
            QVERIFY(!items[i]->content.isValid());
        }
    }

    void fromJsonKeepsWhatTheServerSent() {
        // The index is 2^53 + 1; a detour through a double would turn it into 9007199254740992.
        // The keys also stand in another order than in the other tests, which must not matter.
        auto item = ChatItem::fromJson(
            json(R"({"type":"t","channel":"c","userName":"u","itemIndex":9007199254740993})"));
        QVERIFY(item);
        QCOMPARE(item->itemIndex, Q_INT64_C(9007199254740993));  // above 2^53, exact
        QVERIFY(!item->content.isValid());                       // absent, not null

        // JSON text cannot hold raw bytes, so the map is parsed without content and the bytes are
        // put in afterwards.
        QVariantMap picture =
            json(R"({"itemIndex":3,"userName":"u","channel":"c","type":"i"})").toMap();
        picture.insert("content", QByteArray("\x89PN", 3));  // as an attachment arrives
        item = ChatItem::fromJson(picture);
        QCOMPARE(item->content.toByteArray(), QByteArray("\x89PN", 3));

        // Unchecked content: a number under a text item stays a number.
        item = ChatItem::fromJson(
            json(R"({"itemIndex":1,"userName":"u","channel":"c","type":"t","content":12})"));
        // The number is quoted only when the record text is made; see the row "received number
        // under a text item".
        QCOMPARE(item->content.typeId(), QMetaType::LongLong);
    }

    void recordText_data() {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QVariant>("content");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");

        QTest::newRow("text message")
            << qint64(-1) << "user7"
            << "Default" << QVariant("hi") << "t"
            << R"({itemIndex: -1, userName: "user7", channel: "Default", content: "hi", type: t})";
        // Bytes print as unsigned decimals: 0x89 gives 137, not -119.
        QTest::newRow("three-byte picture")
            << qint64(-1) << "user7"
            << "Default" << QVariant(QByteArray("\x89PN", 3)) << "i"
            << R"({itemIndex: -1, userName: "user7", channel: "Default", content: [137, 80, 78], type: i})";
        QTest::newRow("empty picture")
            << qint64(-1) << "u"
            << "c" << QVariant(QByteArray()) << "i"
            << R"({itemIndex: -1, userName: "u", channel: "c", content: [], type: i})";
        // The values sit at the edges of one, two and three digits: 9 and 10, 99 and 100. The
        // explicit length 6 is needed because the first byte is zero and would otherwise end the
        // literal.
        QTest::newRow("all byte widths")
            << qint64(-1) << "u"
            << "c" << QVariant(QByteArray("\x00\x09\x0a\x63\x64\xff", 6)) << "i"
            << R"({itemIndex: -1, userName: "u", channel: "c", content: [0, 9, 10, 99, 100, 255], type: i})";
        QTest::newRow("request for older items")
            << qint64(120) << "user7"
            << "Default" << QVariant() << "r"
            << R"({itemIndex: 120, userName: "user7", channel: "Default", content: null, type: r})";
        // Only the quote gains a backslash. The backslash, newline, tab and \x01 pass through
        // unchanged, so the record text is not JSON and must not be parsed as such.
        QTest::newRow("quotes in text are escaped, nothing else")
            << qint64(4) << "u"
            << "c" << QVariant("say \"hi\"\\ \n\t\x01 end") << "t"
            << "{itemIndex: 4, userName: \"u\", channel: \"c\", content: \"say \\\"hi\\\"\\ "
               "\n\t\x01 end\", type: t}";
        QTest::newRow("text ending in a backslash")
            << qint64(4) << "u"
            << "c" << QVariant("dir\\") << "t"
            << "{itemIndex: 4, userName: \"u\", channel: \"c\", content: \"dir\\\", type: t}";
        QTest::newRow("quotes in names stay unescaped")
            << qint64(-1) << "a\"b"
            << "c\"h\\" << QVariant("x") << "t"
            << "{itemIndex: -1, userName: \"a\"b\", channel: \"c\"h\\\", content: \"x\", type: t}";
        // The type decides on quoting, not the kind of value: a string under type i is written
        // bare, and its own quotes get no backslash.
        QTest::newRow("edited picture: new text unquoted")
            << qint64(8) << "u"
            << "c" << QVariant("a \"b\"") << "i"
            << R"({itemIndex: 8, userName: "u", channel: "c", content: a "b", type: i})";
        QTest::newRow("typing notice")
            << qint64(-1) << "u"
            << "Default" << QVariant("t") << "t"
            << R"({itemIndex: -1, userName: "u", channel: "Default", content: "t", type: t})";
        // Taken from numeric_limits because C++ has no literal for this value: the minus sign
        // would apply to 9223372036854775808, which does not fit in qint64.
        QTest::newRow("64-bit index")
            << std::numeric_limits<qint64>::min() << "u"
            << "c" << QVariant("x") << "t"
            << R"({itemIndex: -9223372036854775808, userName: "u", channel: "c", content: "x", type: t})";
        QTest::newRow("non-ASCII kept")
            << qint64(1) << "zoë"
            << "日本" << QVariant("😀") << "t"
            << R"({itemIndex: 1, userName: "zoë", channel: "日本", content: "😀", type: t})";
        QTest::newRow("received number under a text item")
            << qint64(1) << "u"
            << "c" << QVariant(qlonglong(12)) << "t"
            << R"({itemIndex: 1, userName: "u", channel: "c", content: "12", type: t})";
        // This variant is valid and holds a nullptr, unlike the invalid QVariant() of the request
        // row; both must print as null.
        QTest::newRow("received null content")
            << qint64(1) << "u"
            << "c" << QVariant::fromValue(nullptr) << "x"
            << R"({itemIndex: 1, userName: "u", channel: "c", content: null, type: x})";
        // Strings inside a list stay unquoted, and the double keeps its ".0" so that it differs
        // from an integer.
        QTest::newRow("received list content")
            << qint64(1) << "u"
            << "c" << QVariant(QVariantList{1, "a", 2.0, true}) << "x"
            << R"({itemIndex: 1, userName: "u", channel: "c", content: [1, a, 2.0, true], type: x})";
    }
    void recordText() {
        QFETCH(qint64, index);
        QFETCH(QString, user);
        QFETCH(QString, channel);
        QFETCH(QVariant, content);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        const ChatItem item(index, user, channel, content, type);
        QCOMPARE(item.recordText(), expected);

        // The record text is the plain rendering of toJson's five entries.
        QString rendered = "{";
        // toJson's string values already carry the quotes they need, so appendValueText can write
        // every string bare.
        for (const auto& [key, value] : item.toJson()) {
            // The text starts as "{", so a size above 1 means an entry has been written and a
            // separator is due.
            if (rendered.size() > 1) {
                rendered += ", ";
            }
            rendered += key + ": ";
            appendValueText(value, rendered);
        }
        rendered += "}";
        QCOMPARE(rendered, expected);
    }

    void toJsonEntriesInSendingOrder() {
        const ChatItem item(3, "u", "c", "x", "t");
        QStringList keys;
        for (const auto& entry : item.toJson()) {
            keys.append(entry.first);
        }
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        QCOMPARE(keys, (QStringList{"itemIndex", "userName", "channel", "content", "type"}));
        // The quotes are part of the value itself, whereas the picture's bytes below come back
        // without any.
        QCOMPARE(item.toJson().at(1).second.toString(), "\"u\"");
        QCOMPARE(item.contentToJson().toString(), "\"x\"");
        const ChatItem picture(3, "u", "c", QByteArray("ab"), "i");
        QCOMPARE(picture.contentToJson().toByteArray(), QByteArray("ab"));
    }

    void doublesPrintTheWayTheServerLanguageDoes_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 25.0 << "25.0";
        QTest::newRow("negative whole") << -3.0 << "-3.0";
        QTest::newRow("fraction") << 0.1 << "0.1";
        // At this size the exponent form takes over, and no ".0" is added to it.
        QTest::newRow("large") << 1e21 << "1e+21";
        // The exponent has no padding zero, unlike printf's 1e-07.
        QTest::newRow("small") << 1e-7 << "1e-7";
        // Doubles of this size lie 16 apart, and the nearest to the literal is 123456789012345680,
        // hence the changed last digits.
        QTest::newRow("largest whole below 1e21") << 123456789012345678.0 << "123456789012345680.0";
    }
    void doublesPrintTheWayTheServerLanguageDoes() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QString out;
        appendValueText(value, out);
        QCOMPARE(out, text);
    }

    void comparesByIndexOnly() {
        const ChatItem a(5, "x", "one", "p", "t");
        const ChatItem b(5, "y", "two", QByteArray("q"), "i");
        const ChatItem c(6, "x", "one", "p", "t");
        QCOMPARE(a.compareTo(b), 0);
        QVERIFY(a.compareTo(c) < 0);
        QVERIFY(c.compareTo(a) > 0);
        // Subtracting the two would wrap around to 1 and order the lowest index after the highest.
        const ChatItem lowest(std::numeric_limits<qint64>::min(), "", "", {}, "t");
        const ChatItem highest(std::numeric_limits<qint64>::max(), "", "", {}, "t");
        QVERIFY(lowest.compareTo(highest) < 0);  // no overflow from subtracting
    }

    // Views tell an item from the one it replaced by the revision alone:
    // equal fields do not make equal revisions.
    void everyItemHasItsOwnRevision() {
        const ChatItem first(1, "u", "c", "x", "t");
        const ChatItem same(1, "u", "c", "x", "t");
        // Items made by fromJson must draw their revisions from the same supply as constructed
        // ones. 1LL stores the index as a qlonglong, the type readJson gives an integer.
        const std::unique_ptr<ChatItem> received =
            ChatItem::fromJson(QVariantMap{{"itemIndex", 1LL},
                                           {"userName", "u"},
                                           {"channel", "c"},
                                           {"content", "x"},
                                           {"type", "t"}});
        QVERIFY(received);
        QVERIFY(first.revision != same.revision);
        // Both comparisons are needed: differing from one item says nothing about the other.
        QVERIFY(received->revision != first.revision && received->revision != same.revision);
    }
};

// This main creates a QCoreApplication, so the test runs without a display. The .moc include below
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestChatItem)
#include "test_chat_item.moc"
