/*
 * Builds a table of events in which every value exists twice: as the QVariant given to
 * encodeSocketIoEvent() and as a tagged JSON object that describes it to a Node script. The test
 * slot writes all descriptions to one Node process, reads back one base64 line per event and
 * compares each with our own encoding. Results are paired by index alone, so the script's output
 * has to keep the table's order.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <charconv>

#include "net/socket_io_packet.h"

// Our EVENT packets, byte for byte against what the reference JavaScript
// encoder (socket.io-parser under Node) makes of the same values.
namespace {

struct Value {
    QVariant ours;
    QJsonObject described;  // for tests/support/js_encode.js
};

// Described as UTF-16 code unit numbers, so lone surrogates survive the trip as UTF-8 JSON:
// "a\xd83d" travels as [97, 55357].
Value text(const QString& s) {
    QJsonArray units;
    for (const QChar c : s) {
        units.append(c.unicode());
    }
    return {s, QJsonObject{{"s", units}}};
}

// The literal travels as text, so no formatting of ours can alter it on the way. It must be one
// that from_chars reads whole: with a leading plus, d would stay 0.
Value number(const char* literal) {
    double d = 0;
    std::from_chars(literal, literal + qstrlen(literal), d);
    return {d, QJsonObject{{"n", QString::fromLatin1(literal)}}};
}

// Ours stays a qint64 rather than a double, so the encoder meets integers under their own type.
Value integer(qint64 n) {
    return {n, QJsonObject{{"n", QString::number(n)}}};
}
Value boolean(bool b) {
    return {b, QJsonObject{{"b", b}}};
}
Value null() {
    return {QVariant::fromValue(nullptr), QJsonObject{{"z", QJsonValue::Null}}};
}
Value list(const QList<Value>& values) {
    QVariantList ours;
    QJsonArray described;
    for (const Value& v : values) {
        ours.append(v.ours);
        described.append(v.described);
    }
    return {ours, QJsonObject{{"a", described}}};
}

QList<QList<Value>> events() {
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c) {
        controls += QChar(c);
    }
    // The first value of each event is its name. The spaces inside the escaped strings also end
    // the hex escapes: "\xd83db" would be read as one longer escape.
    return {
        {text("chatMessage"), text("plain")},
        {text("all controls"), text(controls)},
        {text("specials"),
         text(QString::fromUtf16(u"\" \\ / \x7f \x2028 \x2029 \xfeff \xe9 \x65e5"))},
        {text("astral"), text(QString::fromUtf16(u"\xd83d\xde00 \xd834\xdd1e"))},
        {text("lone surrogates"), text(QString::fromUtf16(u"a\xd83d b\xde00 c\xd83d"))},
        {text("record"), text("{itemIndex: -1, userName: \"u\\\"\", channel: \"Default\", content: "
                              "[137, 80], type: i}")},
        {text("numbers"), integer(0), integer(-7), integer(9007199254740991), number("0.1"),
         number("5.5"), number("1e21"), number("1e20"), number("1e-7"), number("0.000001"),
         number("123.456"), number("1.5e300"), number("5e-324"), number("1.7976931348623157e308"),
         number("0.3333333333333333"), number("-2.5e-7")},
        {text("others"), boolean(true), boolean(false), null(), list({}),
         list({text("x"), list({integer(1), null()})})},
        {text("")},
    };
}

}  // namespace

class TestWireMatchesReference : public QObject {
    Q_OBJECT
  private slots:
    void eventPacketsMatch() {
        const QList<QList<Value>> all = events();
        QJsonArray described;
        for (const QList<Value>& event : all) {
            QJsonArray args;
            for (const Value& v : event) {
                args.append(v.described);
            }
            described.append(args);
        }
        QProcess node;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NODE_PATH", QStringLiteral(VARNEL_SERVER_DIR "/node_modules"));
        node.setProcessEnvironment(env);
        node.start("node", {QStringLiteral(VARNEL_TEST_SUPPORT_DIR "/js_encode.js")});
        QVERIFY(node.waitForStarted());
        node.write(QJsonDocument(described).toJson(QJsonDocument::Compact));
        // Gives the script its end of input; one that reads to the end would otherwise wait until
        // the timeout.
        node.closeWriteChannel();
        QVERIFY(node.waitForFinished(20000));
        QCOMPARE(node.exitCode(), 0);
        // Without trimmed(), a final newline would yield an extra empty entry and break the count
        // below.
        const QList<QByteArray> lines = node.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), all.size());

        for (qsizetype i = 0; i < all.size(); ++i) {
            // Base64 keeps each packet on one line; decoded, it is UTF-16 in host byte order, so
            // 12 bytes make 6 units.
            const QByteArray utf16 = QByteArray::fromBase64(lines.at(i));
            const QString theirs = QString::fromUtf16(
                reinterpret_cast<const char16_t*>(utf16.constData()), utf16.size() / 2);
            QVariantList ours;
            for (const Value& v : all.at(i)) {
                ours.append(v.ours);
            }
            QCOMPARE(encodeSocketIoEvent(ours), theirs);
        }
    }
};

QTEST_GUILESS_MAIN(TestWireMatchesReference)
#include "test_wire_matches_reference.moc"
