/*
 * Pins the text form of Socket.IO packets in both directions, then the joining of binary
 * attachments to a parsed packet. The encoding tests compare whole strings, so number format,
 * escapes and key order all count. The parsing test compares the packet's fields one by one and
 * turns its data back into compact JSON. The assembler tests show the order of calls: start()
 * takes a parsed packet, then add() takes one byte array at a time until the finished packet comes
 * out or is dropped.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QSize>
#include <QTest>

#include "net/binary_packet_assembler.h"
#include "net/socket_io_packet.h"

using Type = SocketIoPacket::Type;

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestSocketIoPacket : public QObject {
    Q_OBJECT
  private slots:
    void encodeEvent() {
        // The first digit is the packet type and an id follows it without a separator: type 2 with
        // id 7 starts with 27, type 3 with id 12 starts with 312. The opening bracket ends the id.
        QCOMPARE(encodeSocketIoEvent(QVariantList{"chatMessage", "hi"}),
                 R"(2["chatMessage","hi"])");
        QCOMPARE(encodeSocketIoEvent(QVariantList{"x"}, 7), R"(27["x"])");
        QCOMPARE(encodeSocketIoAck(12, QVariantList{}), "312[]");
        QCOMPARE(encodeSocketIoDisconnect(), "1");
    }

    // Text is escaped the way JSON.stringify does it, and nothing more:
    // non-ASCII and characters outside the basic plane pass as UTF-8.
    void encodeEscapes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quotes") << R"(He said "hi")"
                                << R"(He said \"hi\")";
        QTest::newRow("backslash") << R"(a\b)"
                                   << R"(a\\b)";
        QTest::newRow("line breaks") << "a\nb\r\tc"
                                     << R"(a\nb\r\tc)";
        QTest::newRow("control") << QString(QChar(1)) << R"(\u0001)";
        QTest::newRow("non-ascii") << "Grüße, 日本"
                                   << "Grüße, 日本";
        QTest::newRow("astral") << QString::fromUtf8("\xF0\x9F\x98\x80 ok")
                                << QString::fromUtf8("\xF0\x9F\x98\x80 ok");
        QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + "x"
                                             << R"(\ud83dx)";
        QTest::newRow("lone low surrogate") << "x" + QString(QChar(0xDE00)) << R"(x\ude00)";
        QTest::newRow("del and slash pass") << "\x7f/"
                                            << "\x7f/";
        // (Plain literals here: moc misreads raw strings holding \".)
        QTest::newRow("record text")
            << "{itemIndex: -1, userName: \"u\", content: \"a\\\"b\", type: t}"
            << "{itemIndex: -1, userName: \\\"u\\\", content: \\\"a\\\\\\\"b\\\", type: t}";
    }
    void encodeEscapes() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(encodeSocketIoEvent(QVariantList{"e", text}), R"(2["e",")" + expected + R"("])");
    }

    // Other values as JSON.stringify writes them.
    void encodeValues() {
        // 9007199254740993 is 2^53 + 1, which a double would round, so it comes out exact only if
        // integers never pass through one. The doubles lie on both sides of the points where
        // JavaScript changes notation: 1e20 is written out but 1e21 is not, 0.000001 stays decimal
        // but 1e-7 does not. NaN, infinity and QSize have no JSON form and become null.
        const QVariantList values{QVariant(),
                                  QVariant::fromValue(nullptr),
                                  true,
                                  false,
                                  0,
                                  -7,
                                  9007199254740993LL,
                                  std::numeric_limits<qulonglong>::max(),
                                  5.0,
                                  0.1,
                                  -2.5e-7,
                                  1e21,
                                  1e20,
                                  123.456,
                                  0.000001,
                                  -1e-7,
                                  1.5e300,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  QVariantList{},
                                  QVariantMap{{"b", 1}, {"a", QStringList{"x"}}},
                                  QVariant(QSize(1, 1))};
        // QVariantMap sorts its keys, so "a" precedes "b" although the map was built the other way
        // round.
        QCOMPARE(encodeSocketIoEvent(values),
                 "2[null,null,true,false,0,-7,9007199254740993,18446744073709551615,5,0.1,"
                 "-2.5e-7,1e+21,100000000000000000000,123.456,0.000001,-1e-7,1.5e+300,null,null,[],"
                 "{\"a\":[\"x\"],\"b\":1},null]");
    }

    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("attachments");
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<qlonglong>("id");  // -1: none
        QTest::addColumn<QString>("data");  // compact JSON of the data, "" when none

        QTest::newRow("connect") << "0" << true << 0 << 0 << "/" << -1LL << "";
        QTest::newRow("disconnect") << "1" << true << 1 << 0 << "/" << -1LL << "";
        QTest::newRow("event") << R"(2["a",1])" << true << 2 << 0 << "/" << -1LL << R"(["a",1])";
        QTest::newRow("event with id")
            << R"(2123["a"])" << true << 2 << 0 << "/" << 123LL << R"(["a"])";
        // The namespace starts at the slash and ends at the comma, which belongs to neither side.
        // An id, if there is one, comes after the comma.
        QTest::newRow("event other nsp")
            << R"(2/chat,["a"])" << true << 2 << 0 << "/chat" << -1LL << R"(["a"])";
        QTest::newRow("event nsp and id")
            << R"(2/chat,5["a"])" << true << 2 << 0 << "/chat" << 5LL << R"(["a"])";
        QTest::newRow("ack") << "37[]" << true << 3 << 0 << "/" << 7LL << "[]";
        // An error may carry a bare string or object. The expected text has brackets because
        // parse() wraps whatever is not a list before comparing.
        QTest::newRow("error string")
            << R"(4"nope")" << true << 4 << 0 << "/" << -1LL << R"(["nope"])";
        QTest::newRow("error object")
            << R"(4{"m":1})" << true << 4 << 0 << "/" << -1LL << R"([{"m":1}])";
        QTest::newRow("binary event")
            << R"(51-["b",{"_placeholder":true,"num":0}])" << true << 5 << 1 << "/" << -1LL
            << R"(["b",{"_placeholder":true,"num":0}])";
        // For binary types the digits before the dash count the attachments and those after it are
        // the id, so this is type 5 with two attachments and id 9. The count is not checked
        // against the placeholders: none is present here, yet the packet is valid.
        QTest::newRow("binary event with id")
            << R"(52-9["b"])" << true << 5 << 2 << "/" << 9LL << R"(["b"])";
        QTest::newRow("binary ack") << R"(61-3[{"_placeholder":true,"num":0}])" << true << 6 << 1
                                    << "/" << 3LL << R"([{"_placeholder":true,"num":0}])";
        QTest::newRow("zero attachments")
            << R"(50-["b"])" << true << 5 << 0 << "/" << -1LL << R"(["b"])";

        // For refused texts the remaining columns are only filler, since parse() returns before
        // fetching them.
        QTest::newRow("empty") << "" << false << 0 << 0 << "" << -1LL << "";
        QTest::newRow("unknown type") << R"(9["a"])" << false << 0 << 0 << "" << -1LL << "";
        QTest::newRow("letter type") << "x" << false << 0 << 0 << "" << -1LL << "";
        QTest::newRow("bad json") << R"(2["a",)" << false << 0 << 0 << "" << -1LL << "";
        QTest::newRow("object event") << R"(2{"a":1})" << false << 0 << 0 << "" << -1LL << "";
        QTest::newRow("binary without dash") << R"(51["b"])" << false << 0 << 0 << "" << -1LL << "";
        QTest::newRow("binary without count")
            << R"(5-["b"])" << false << 0 << 0 << "" << -1LL << "";
        QTest::newRow("too many attachments")
            << R"(59999-["b"])" << false << 0 << 0 << "" << -1LL << "";
        // The id is 1234567890123456789, which would still fit a signed 64-bit integer, so the
        // parser's limit lies below the range of the type.
        QTest::newRow("overlong id")
            << R"(21234567890123456789["a"])" << false << 0 << 0 << "" << -1LL << "";
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<SocketIoPacket> packet = parseSocketIoPacket(text);
        QCOMPARE(packet.has_value(), valid);
        // QCOMPARE leaves the function on a mismatch, so beyond this block the optional holds a
        // packet and may be dereferenced.
        if (!valid) {
            return;
        }
        QFETCH(int, type);
        QFETCH(int, attachments);
        QFETCH(QString, nsp);
        QFETCH(qlonglong, id);
        QFETCH(QString, data);
        QCOMPARE(static_cast<int>(packet->type), type);
        QCOMPARE(packet->attachments, attachments);
        QCOMPARE(packet->nsp, nsp);
        QCOMPARE(packet->id.value_or(-1), id);
        // No data means an invalid QVariant, not an empty list; the "37[]" row expects "[]" and
        // takes the other branch.
        if (data.isEmpty()) {
            QVERIFY(!packet->data.isValid());
        } else {
            const QVariant value = packet->data;
            const QJsonArray array = value.typeId() == QMetaType::QVariantList
                                         ? QJsonArray::fromVariantList(value.toList())
                                         : QJsonArray{QJsonValue::fromVariant(value)};
            QCOMPARE(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)), data);
        }
    }

    // Integers stay exact 64-bit integers; numbers with a fraction or an
    // exponent are doubles, so a reader can tell 5 from 5.0 and 5e0.
    void numbersKeepTheirKind() {
        // Element 0 is the event name, so the numbers start at index 1. The first would become
        // 9007199254740992 as a double, and the second is the lowest value a qint64 holds.
        const auto packet = parseSocketIoPacket(
            u"2[\"n\",9007199254740993,-9223372036854775808,5,5.0,5e0,\"5\",null]");
        QVERIFY(packet);
        const QVariantList list = packet->data.toList();
        QCOMPARE(list.at(1).typeId(), QMetaType::LongLong);
        QCOMPARE(list.at(1).toLongLong(), 9007199254740993LL);
        QCOMPARE(list.at(2).toLongLong(), std::numeric_limits<qint64>::min());
        QCOMPARE(list.at(3).typeId(), QMetaType::LongLong);
        QCOMPARE(list.at(4).typeId(), QMetaType::Double);
        QCOMPARE(list.at(5).typeId(), QMetaType::Double);
        QCOMPARE(list.at(6).typeId(), QMetaType::QString);
        // A JSON null is a valid variant holding nullptr, which keeps it apart from the invalid
        // variant of a packet without data.
        QCOMPARE(list.at(7).typeId(), QMetaType::Nullptr);
    }

    void placeholdersBecomeBytes() {
        // "num" selects an attachment by its order of arrival, not by its place in the JSON: "a"
        // asks for number 1 and gets the second array, while the later "l" asks for number 0 and
        // gets the first.
        const auto packet = parseSocketIoPacket(QStringLiteral(
            R"(52-["b",{"a":{"_placeholder":true,"num":1},"l":[{"_placeholder":true,"num":0}]}])"));
        QVERIFY(packet);
        BinaryPacketAssembler assembler;
        QVERIFY(!assembler.start(*packet));
        QVERIFY(assembler.isCollecting());
        // The explicit length is needed because the data begins with a zero byte, which would end
        // a C string.
        QVERIFY(!assembler.add(QByteArray("\x00\x01", 2)));
        const auto done = assembler.add(QByteArray("\xff", 1));
        QVERIFY(done);
        QVERIFY(!assembler.isCollecting());
        const QVariantMap object = done->data.at(1).toMap();
        QCOMPARE(object.value("a").toByteArray(), QByteArray("\xff", 1));
        QCOMPARE(object.value("l").toList().at(0).toByteArray(), QByteArray("\x00\x01", 2));
    }

    void badPlaceholdersDropThePacket_data() {
        QTest::addColumn<QString>("text");
        // Each text announces one attachment, so the integer 0 is the only index that could be
        // filled.
        QTest::newRow("num out of range") << R"(51-["b",{"_placeholder":true,"num":1}])";
        QTest::newRow("negative num") << R"(51-["b",{"_placeholder":true,"num":-1}])";
        QTest::newRow("fractional num") << R"(51-["b",{"_placeholder":true,"num":0.5}])";
        QTest::newRow("text num") << R"(51-["b",{"_placeholder":true,"num":"0"}])";
    }
    void badPlaceholdersDropThePacket() {
        QFETCH(QString, text);
        const auto packet = parseSocketIoPacket(text);
        QVERIFY(packet);
        BinaryPacketAssembler assembler;
        // The parser lets a bad index through, and it counts only once the last attachment is in.
        // add() then returns nothing, as it does while waiting, so isCollecting() is what tells a
        // dropped packet from an unfinished one.
        QVERIFY(!assembler.start(*packet));
        QVERIFY(!assembler.add(QByteArray("x")));
        QVERIFY(!assembler.isCollecting());
    }

    void strayAttachmentIsDropped() {
        BinaryPacketAssembler assembler;
        // Without an earlier start() there is no packet to fill, and the bytes must not begin a
        // collection either.
        QVERIFY(!assembler.add(QByteArray("x")));
        QVERIFY(!assembler.isCollecting());
    }
};

QTEST_GUILESS_MAIN(TestSocketIoPacket)
#include "test_socket_io_packet.moc"
