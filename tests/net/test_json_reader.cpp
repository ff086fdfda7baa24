#include <QTest>

#include "net/json_reader.h"

Q_DECLARE_METATYPE(QVariant)

// Reads are compared with what JavaScript's JSON.parse would give, plus the
// one thing JavaScript cannot show: whether a number was written as an integer.
class TestJsonReader : public QObject {
    Q_OBJECT
  private slots:
    void values_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("integer") << "5" << QVariant(5LL);
        QTest::newRow("negative") << "-12" << QVariant(-12LL);
        QTest::newRow("above 2^53") << "9007199254740993" << QVariant(9007199254740993LL);
        QTest::newRow("int64 min")
            << "-9223372036854775808" << QVariant(std::numeric_limits<qlonglong>::min());
        QTest::newRow("beyond int64 is double")
            << "9223372036854775808" << QVariant(9223372036854775808.0);
        QTest::newRow("fraction is double") << "5.0" << QVariant(5.0);
        QTest::newRow("exponent is double") << "5e0" << QVariant(5.0);
        QTest::newRow("capital exponent") << "-2.5E+2" << QVariant(-250.0);
        QTest::newRow("overflow is infinity")
            << "1e400" << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("underflow is zero") << "1e-400" << QVariant(0.0);
        QTest::newRow("string") << "\"a\\\"b\\\\c\\/d\\n\\t\\u00e9\\ud83d\\ude00\""
                                << QVariant(
                                       QString::fromUtf8("a\"b\\c/d\n\t\xC3\xA9\xF0\x9F\x98\x80"));
        QTest::newRow("raw non-ascii") << "\"Grüße\"" << QVariant(QString("Grüße"));
        QTest::newRow("true") << " true " << QVariant(true);
        QTest::newRow("null") << "null" << QVariant::fromValue(nullptr);
        QTest::newRow("array") << R"([1, "x", [], {}])"
                               << QVariant(QVariantList{1LL, "x", QVariantList{}, QVariantMap{}});
        QTest::newRow("object, last key wins")
            << R"({"a":1,"b":{"c":null},"a":2})"
            << QVariant(QVariantMap{{"a", 2LL},
                                    {"b", QVariantMap{{"c", QVariant::fromValue(nullptr)}}}});
    }
    void values() {
        QFETCH(QString, json);
        QFETCH(QVariant, expected);
        const std::optional<QVariant> value = readJson(json);
        QVERIFY(value);
        QCOMPARE(value->typeId(), expected.typeId());
        QCOMPARE(*value, expected);
    }

    void rejects_data() {
        QTest::addColumn<QString>("json");
        for (const char* bad :
             {"",         " ",     "[1,]",    "[1 2]", "{\"a\" 1}", "{a:1}",       "{\"a\":1,}",
              "01",       "-",     "1.",      ".5",    "1e",        "+1",          "NaN",
              "Infinity", "tru",   "nul",     "\"abc", "\"\\x\"",   "\"\\u12g4\"", "\"tab\there\"",
              "[1]]",     "{} {}", "'single'"}) {
            QTest::newRow(bad) << QString::fromUtf8(bad);
        }
    }
    void rejects() {
        QFETCH(QString, json);
        QVERIFY(!readJson(json));
    }

    void deepNestingIsRefusedNotFatal() {
        const int depth = 100000;
        const QString deep = QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
        QVERIFY(!readJson(deep));
        const QString fine = QString(100, QLatin1Char('[')) + QString(100, QLatin1Char(']'));
        QVERIFY(readJson(fine));
    }
};

QTEST_GUILESS_MAIN(TestJsonReader)
#include "test_json_reader.moc"
