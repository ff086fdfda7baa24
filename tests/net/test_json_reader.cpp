/*
 * Checks readJson and JsonCursor against tables of JSON texts: typed values, exact double bits,
 * malformed input, string scanning and nesting depth. Slots ending in _data fill the rows, and Qt
 * Test runs the slot of the same name once per row. Except for the table of doubles, texts go both
 * through readJson, which builds a value, and through skipValue, which only moves a cursor, since
 * the two must agree on what is valid. A change to one path therefore has to be matched in the
 * other.
 */
#include <QTest>
#include <bit>
#include <limits>

#include "net/json_reader.h"

// Declares QVariant as a metatype for the "expected" column, which holds variants of differing
// types.
Q_DECLARE_METATYPE(QVariant)

namespace {

// Lets a row state its digit count instead of spelling out thousands of digits.
QString repeated(char c, qsizetype count) {
    return QString(count, QLatin1Char(c));
}

// 2^-1075, exactly: halfway between 0 and the smallest subnormal.
const QString kHalfSmallestSubnormal = QStringLiteral(
    "2.470328229206232720882843964341106861825299013071623822127928412503377536351043759326499181"
    "808179961898982823477228588654633283551779698981993873980053909390631503565951557022639229"
    "085839244910518443593180284993653615250031937045767824921936562366986365848075700158576926"
    "990370631192827955855133292783433840935197801553124659726357957462276646527282722005637400"
    "648549997709659947045402082816622623785739345073633900796776193057750674017632467360096895"
    "134053553745851666113422376667860416215968046191446729184030053005753084904876539171138659"
    "164623952491262365388187963623937328042389101867234849766823508986338858792562830275599565"
    "752445550725518931369083625477918694866799496832404970582102851318545139621383772282614543"
    "7693412532098591327667236328125");

// 2^1024 - 2^970, exactly: halfway between the largest double and 2^1024.
const QString kHalfPastLargest = QStringLiteral(
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977"
    "587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845"
    "817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559"
    "699508093042880177904174497792");

// Whether JsonCursor::skipValue takes the text as one value and nothing
// more: it must accept exactly what readJson reads.
bool skipsWhole(const QString& json) {
    JsonCursor cursor(json);
    // The end check is what turns down "{} {}" or "[1]]": there skipValue can succeed on the first
    // value and leave the rest unread.
    return cursor.skipValue() && cursor.atEndAfterSpace();
}

}  // namespace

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
        // This is 2^53 + 1, which no double can hold; going through one would give
        // 9007199254740992.
        QTest::newRow("above 2^53") << "9007199254740993" << QVariant(9007199254740993LL);
        QTest::newRow("int64 min")
            << "-9223372036854775808" << QVariant(std::numeric_limits<qlonglong>::min());
        QTest::newRow("int64 max")
            << "9223372036854775807" << QVariant(std::numeric_limits<qlonglong>::max());
        // An integer has no negative zero, so the sign is dropped here, while "-0.0" in the
        // doubles table keeps it.
        QTest::newRow("minus zero integer") << "-0" << QVariant(0LL);
        // One past the int64 maximum: the text is an integer, but the value is 2^63 as a double.
        QTest::newRow("beyond int64 is double")
            << "9223372036854775808" << QVariant(9223372036854775808.0);
        // Equal to 5 in value, but a fraction or an exponent in the text makes the result a
        // double.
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
        // A JSON null is a variant holding nullptr, which keeps it apart from the empty optional
        // that means the text was refused.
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
        // QVERIFY returns from the slot on failure, so the dereferences below never touch an empty
        // optional.
        QVERIFY(value);
        // The types are compared separately because QVariant's equality converts between numeric
        // types: 5 and 5.0 would pass as equal.
        QCOMPARE(value->typeId(), expected.typeId());
        QCOMPARE(*value, expected);
        QVERIFY(skipsWhole(json));
    }

    // Every number JSON.parse reads comes out as the same double, bit for bit:
    // correctly rounded however long the text, tiny values to subnormals or
    // ±0, values past the largest double to ±Infinity.
    void doubles_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<quint64>("bits");
        QTest::newRow("0.1") << "0.1" << 0x3fb999999999999aULL;
        QTest::newRow("0.2") << "0.2" << 0x3fc999999999999aULL;
        QTest::newRow("0.3") << "0.3" << 0x3fd3333333333333ULL;
        // One step above the double for 0.3: the bits end in 334 instead of 333.
        QTest::newRow("0.1 + 0.2") << "0.30000000000000004" << 0x3fd3333333333334ULL;
        QTest::newRow("-0.0") << "-0.0" << 0x8000000000000000ULL;
        QTest::newRow("-0e5") << "-0e5" << 0x8000000000000000ULL;
        // The exponent does not fit in 64 bits, but zero digits must still give zero, not
        // Infinity.
        QTest::newRow("zero, huge exponent") << "0e99999999999999999999" << 0x0ULL;
        // 2^53 + 1 lies midway between the doubles 2^53 and 2^53 + 2; the tie goes to 2^53, whose
        // last bit is 0.
        QTest::newRow("tie rounds to even") << "9007199254740993.0" << 0x4340000000000000ULL;
        // The final 1, 3001 places after the point, lifts the value above the midpoint, so it
        // rounds up to 2^53 + 2. A reader that drops late digits would miss it.
        QTest::newRow("3000-digit tail breaks the tie")
            << "9007199254740993." + repeated('0', 3000) + "1" << 0x4340000000000001ULL;

        QTest::newRow("330-digit fraction") << "0." + repeated('1', 330) << 0x3fbc71c71c71c71cULL;
        // About 2e-321, or 404.8 steps of the smallest subnormal, which rounds to 405, or 0x195.
        QTest::newRow("330-digit fraction, subnormal")
            << "0." + repeated('0', 320) + "1" + repeated('9', 9) << 0x195ULL;
        QTest::newRow("330-digit fraction, below the subnormals")
            << "0." + repeated('0', 329) + "1" << 0x0ULL;
        QTest::newRow("200000-digit fraction")
            << "0." + repeated('3', 200000) << 0x3fd5555555555555ULL;
        // The digits alone are about 1.1e329, past the double range, yet with the exponent the
        // value is about 1.1e29. Digits and exponent must be combined before overflow is judged.
        QTest::newRow("330-digit integer e-300")
            << repeated('1', 330) + "e-300" << 0x45f6704f4fab27ecULL;
        // About 1.1e307 and still finite; the e-10 row below gives about 1.1e319 and overflows.
        QTest::newRow("330-digit integer e-22")
            << repeated('1', 330) + "e-22" << 0x7fafa53f26f8811cULL;
        QTest::newRow("330-digit integer e-10 is Infinity")
            << repeated('1', 330) + "e-10" << 0x7ff0000000000000ULL;
        QTest::newRow("1 and 5000 zeros e-5000")
            << "1" + repeated('0', 5000) + "e-5000" << 0x3ff0000000000000ULL;
        // The 1 is the 5000th digit after the point, so e+5000 brings the value to exactly 1.5.
        QTest::newRow("5000 zeros then 15 e+5000")
            << "0." + repeated('0', 4999) + "15e+5000" << 0x3ff8000000000000ULL;
        // The digits stand for 1e-401, which is zero as a double, but the exponent lifts the value
        // to 1e99. With e+10 it stays at 1e-391 and becomes zero.
        QTest::newRow("400 zeros then 1 e+500")
            << "0." + repeated('0', 400) + "1e+500" << 0x547d42aea2879f2eULL;
        QTest::newRow("400 zeros then 1 e+10 is 0")
            << "0." + repeated('0', 400) + "1e+10" << 0x0ULL;

        QTest::newRow("1e-400") << "1e-400" << 0x0ULL;
        QTest::newRow("-1e-400") << "-1e-400" << 0x8000000000000000ULL;
        QTest::newRow("huge negative exponent") << "1e-99999999999999999999" << 0x0ULL;
        QTest::newRow("5e-324") << "5e-324" << 0x1ULL;
        QTest::newRow("4.9406564584124654e-324") << "4.9406564584124654e-324" << 0x1ULL;
        // Half the smallest subnormal is 2.47032822920623272...e-324. This text lies just above it
        // and rounds up; the next row lies just below and gives zero.
        QTest::newRow("2.4703282292062328e-324") << "2.4703282292062328e-324" << 0x1ULL;
        QTest::newRow("2.4703282292062327e-324") << "2.4703282292062327e-324" << 0x0ULL;
        // An exact tie between 0 and the smallest subnormal goes to 0, the even one. The rows
        // after it add a last 1, near or 3000 zeros further on, to break the tie upwards.
        QTest::newRow("exact half of 5e-324 rounds to even")
            << kHalfSmallestSubnormal + "e-324" << 0x0ULL;
        QTest::newRow("a hair above half of 5e-324") << kHalfSmallestSubnormal + "1e-324" << 0x1ULL;
        QTest::newRow("half of 5e-324, 3000 more zeros")
            << kHalfSmallestSubnormal + repeated('0', 3000) + "e-324" << 0x0ULL;
        QTest::newRow("half of 5e-324, 3000 more zeros, then 1")
            << kHalfSmallestSubnormal + repeated('0', 3000) + "1e-324" << 0x1ULL;
        // This and the next row are neighbouring bit patterns: all 52 fraction bits set, then the
        // first value with a nonzero exponent field.
        QTest::newRow("largest subnormal") << "2.2250738585072011e-308" << 0x000fffffffffffffULL;
        QTest::newRow("smallest normal") << "2.2250738585072014e-308" << 0x0010000000000000ULL;

        QTest::newRow("largest double") << "1.7976931348623157e308" << 0x7fefffffffffffffULL;
        // The midpoint above the largest double is 1.79769313486231580793...e308, so a text ending
        // in 158 rounds down and one ending in 159 overflows.
        QTest::newRow("rounds down to the largest")
            << "1.7976931348623158e308" << 0x7fefffffffffffffULL;
        QTest::newRow("negative largest") << "-1.7976931348623158e308" << 0xffefffffffffffffULL;
        QTest::newRow("rounds up past the largest")
            << "1.7976931348623159e308" << 0x7ff0000000000000ULL;
        // The constant ends in 2, so swapping that digit for 1 gives the integer just below the
        // midpoint. The next row closes in further with 2000 nines after the point.
        QTest::newRow("integer just below half past the largest")
            << kHalfPastLargest.chopped(1) + "1" << 0x7fefffffffffffffULL;
        QTest::newRow("just below half past the largest, long fraction")
            << kHalfPastLargest.chopped(1) + "1." + repeated('9', 2000) << 0x7fefffffffffffffULL;
        // The largest double has an odd last bit, so the tie goes away from it, to Infinity.
        QTest::newRow("integer half past the largest is Infinity")
            << kHalfPastLargest << 0x7ff0000000000000ULL;
        QTest::newRow("negative integer half past the largest")
            << "-" + kHalfPastLargest << 0xfff0000000000000ULL;
        QTest::newRow("half past the largest, with fraction")
            << kHalfPastLargest + ".0" << 0x7ff0000000000000ULL;
        QTest::newRow("1e400") << "1e400" << 0x7ff0000000000000ULL;
        QTest::newRow("huge exponent") << "1e99999999999999999999" << 0x7ff0000000000000ULL;
        QTest::newRow("negative, huge exponent")
            << "-1e99999999999999999999" << 0xfff0000000000000ULL;

        QTest::newRow("int64 max + 1") << "9223372036854775808" << 0x43e0000000000000ULL;
        // Too low for int64, so it becomes a double, and the nearest one is -2^63.
        QTest::newRow("int64 min - 1") << "-9223372036854775809" << 0xc3e0000000000000ULL;
        QTest::newRow("400-digit integer") << repeated('9', 400) << 0x7ff0000000000000ULL;
        QTest::newRow("negative 400-digit integer")
            << "-" + repeated('9', 400) << 0xfff0000000000000ULL;
    }
    void doubles() {
        QFETCH(QString, json);
        QFETCH(quint64, bits);
        const std::optional<QVariant> value = readJson(json);
        QVERIFY(value);
        QCOMPARE(value->typeId(), QMetaType::Double);
        const double number = value->toDouble();
        // Comparing bits tells -0.0 from 0.0 and catches an error of a single last bit, which
        // QCOMPARE's fuzzy comparison of doubles would let through.
        if (std::bit_cast<quint64>(number) != bits) {
            QFAIL(qPrintable(QStringLiteral("read %1 (bits %2), expected bits %3")
                                 .arg(number, 0, 'g', 17)
                                 .arg(std::bit_cast<quint64>(number), 16, 16, QLatin1Char('0'))
                                 .arg(bits, 16, 16, QLatin1Char('0'))));
        }
    }

    void rejects_data() {
        QTest::addColumn<QString>("json");
        // Several entries start with a valid value, such as "1 2" or "[1]]", and must fail for
        // what follows it. The last one is U+FF11, a fullwidth digit one: a digit to Unicode, but
        // not to JSON.
        for (const char* bad : {"",           " ",           "[1,]",
                                "[1 2]",      "{\"a\" 1}",   "{a:1}",
                                "{\"a\":1,}", "01",          "-",
                                "1.",         ".5",          "1e",
                                "+1",         "NaN",         "Infinity",
                                "tru",        "nul",         "\"abc",
                                "\"\\x\"",    "\"\\u12g4\"", "\"tab\there\"",
                                "[1]]",       "{} {}",       "'single'",
                                "-01",        "1.e5",        "-.5",
                                "1e+",        "--1",         "0x10",
                                "1ee5",       "- 1",         "1e5.0",
                                "-e5",        "-Infinity",   "1 2",
                                "-00",        "\xEF\xBC\x91"}) {
            QTest::newRow(bad) << QString::fromUtf8(bad);
        }
    }
    void rejects() {
        QFETCH(QString, json);
        QVERIFY(!readJson(json));
        QVERIFY(!skipsWhole(json));
    }

    // Strings are scanned several characters at a time: an escape, a quote
    // or a control character must be found wherever it falls, at the edges
    // of a block included, and characters that merely look like them in
    // their low bits must not stop the scan.
    void escapesAndStopsAnywhereInAString() {
        // U+201C, U+225C and U+0122 have the low bytes 0x1C, 0x5C and 0x22, those of a control
        // character, a backslash and a quote. A scan that narrows characters to bytes would stop
        // at them by mistake.
        const QString filler = QString::fromUtf8("ab\xC3\xA9 \xEF\xBF\xA5\xC4\xA0\xE2\x80\x9C") +
                               QChar(0x225C) + QChar(0x0122) + QStringLiteral("xyz0123456789");
        struct Escape {
            const char* written;
            QString read;  // null: the string is malformed
        };
        const Escape escapes[] = {
            {"\\\"", QStringLiteral("\"")},
            {"\\\\", QStringLiteral("\\")},
            {"\\n", QStringLiteral("\n")},
            {"\\u00e9", QString::fromUtf8("\xC3\xA9")},
            {"\\/", QStringLiteral("/")},
            {"\x1F", QString()},
            {"\\q", QString()},
            {"\\u12g", QString()},
        };
        // The filler has 22 characters, so lengths 0 to 22 with an insertion at each position make
        // 276 placements, tried with all eight entries.
        for (qsizetype length = 0; length <= filler.size(); ++length) {
            const QString body = filler.left(length);
            // Plain: read whole, and as it is written.
            const QString plain = u'"' + body + u'"';
            QCOMPARE(readJson(plain).value_or(QVariant()).toString(), body);
            JsonCursor plainCursor(plain);
            // readPlainString gives a view, not a copy, so the text is kept in a named variable
            // that outlives it.
            QCOMPARE(plainCursor.readPlainString().value_or(QStringView()), body);
            QVERIFY(!readJson(u'"' + body));  // unterminated
            for (qsizetype at = 0; at <= length; ++at) {
                for (const Escape& escape : escapes) {
                    const QString json = u'"' + body.left(at) + QString::fromUtf8(escape.written) +
                                         body.mid(at) + u'"';
                    const std::optional<QVariant> value = readJson(json);
                    const QByteArray where = QStringLiteral("%1 at %2 of %3")
                                                 .arg(escape.written)
                                                 .arg(at)
                                                 .arg(length)
                                                 .toUtf8();
                    if (escape.read.isNull()) {
                        QVERIFY2(!value, where.constData());
                        QVERIFY2(!skipsWhole(json), where.constData());
                        // A malformed string has no value to compare, so the checks below apply to
                        // the valid escapes alone.
                        continue;
                    }
                    QVERIFY2(value, where.constData());
                    QCOMPARE(value->toString(), body.left(at) + escape.read + body.mid(at));
                    QVERIFY2(skipsWhole(json), where.constData());
                    JsonCursor cursor(json);
                    // A string with an escape cannot be a plain view of the text, so this call
                    // must refuse. It must also leave the cursor at the opening quote, because
                    // readString continues from the same cursor on the next line.
                    QVERIFY2(!cursor.readPlainString(), where.constData());
                    QCOMPARE(cursor.readString().value_or(QString()), value->toString());
                }
            }
        }
    }

    void deepNestingIsRefusedNotFatal() {
        const int depth = 100000;
        // The brackets balance, so depth is the one reason to refuse. Recursion without a limit
        // could exhaust the stack here and end the whole test run.
        const QString deep = QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
        QVERIFY(!readJson(deep));
        QVERIFY(!skipsWhole(deep));
        // A hundred levels must pass on both paths; the test leaves open where between 100 and
        // 100000 the limit lies.
        const QString fine = QString(100, QLatin1Char('[')) + QString(100, QLatin1Char(']'));
        QVERIFY(readJson(fine));
        QVERIFY(skipsWhole(fine));
    }
};

QTEST_GUILESS_MAIN(TestJsonReader)
#include "test_json_reader.moc"
