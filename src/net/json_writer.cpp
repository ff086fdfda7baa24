/*
 * Turns a QVariant tree into JSON text by appending to a single output string. appendJson picks
 * the form by the value's type and calls itself for list elements and map values, so its stack use
 * grows with the nesting. Strings go through appendString, which copies unescaped stretches whole,
 * and floating-point numbers through appendDouble, which rearranges Qt's shortest digits into
 * JavaScript's layout. The helpers share no state but out and leave what it already holds in
 * place.
 */
#include "net/json_writer.h"

#include <QLocale>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <cmath>

namespace {

// Says yes to both kinds of surrogate, paired or not: this test sees one unit at a time, so
// appendString looks at the neighbour and lets proper pairs through.
bool needsEscape(char16_t c) {
    return c < 0x20 || c == u'"' || c == u'\\' || QChar::isSurrogate(c);
}

void appendUnicodeEscape(char16_t c, QString& out) {
    static const char16_t hex[] = u"0123456789abcdef";
    out += QLatin1String("\\u");
    out += QChar(hex[(c >> 12) & 0xF]);
    out += QChar(hex[(c >> 8) & 0xF]);
    out += QChar(hex[(c >> 4) & 0xF]);
    out += QChar(hex[c & 0xF]);
}

// Scans for characters that need an escape and copies the text between them in one append per run.
// runStart is the first character not written yet, so out is complete up to it at every step.
void appendString(const QString& text, QString& out) {
    out += QLatin1Char('"');
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
        if (!needsEscape(c)) {
            continue;
        }
        // A well-formed surrogate pair passes unchanged.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(data[i + 1])) {
            // Steps over the low half too, which would look like a lone surrogate in the next
            // round. runStart stays where it is, so the pair goes out with its run.
            ++i;
            continue;
        }
        // Writes what came before the escaped character. The run is empty when two escaped
        // characters stand side by side.
        out.append(QStringView(data + runStart, i - runStart));
        switch (c) {
            case u'"':
                out += QLatin1String("\\\"");
                break;
            case u'\\':
                out += QLatin1String("\\\\");
                break;
            case u'\b':
                out += QLatin1String("\\b");
                break;
            case u'\f':
                out += QLatin1String("\\f");
                break;
            case u'\n':
                out += QLatin1String("\\n");
                break;
            case u'\r':
                out += QLatin1String("\\r");
                break;
            case u'\t':
                out += QLatin1String("\\t");
                break;
            default:
                appendUnicodeEscape(c, out);
                break;
        }
        runStart = i + 1;
    }
    out.append(QStringView(data + runStart, size - runStart));
    out += QLatin1Char('"');
}

// Writes a finite double the way JavaScript's Number#toString does: the
// shortest digits that read back as the same number, in plain decimal for
// 1e-7 < |d| < 1e21 and in exponent form ("1e+21", "2.5e-7") outside.
void appendDouble(double d, QString& out) {
    // Has to come before the digits are taken apart: the text for an infinity or NaN has no
    // exponent to find.
    if (!std::isfinite(d)) {
        out += QLatin1String("null");
        return;
    }
    if (d == 0) {
        out += QLatin1Char('0');  // also -0, as in JavaScript
        return;
    }
    // "-d.ddde+XX": the shortest digits and the decimal exponent.
    const QString e = QString::number(d, 'e', QLocale::FloatingPointShortest);
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    const bool negative = e.startsWith(QLatin1Char('-'));
    QString digits = e.mid(negative ? 1 : 0, ePos - (negative ? 1 : 0));
    digits.remove(QLatin1Char('.'));
    const int exponent = e.mid(ePos + 1).toInt();
    // With k digits and the decimal point after the first n of them, four layouts follow. 1500
    // arrives as "1.5e+03", which gives digits "15", k = 2 and n = 4.
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the decimal point after the first digit

    if (negative) {
        out += QLatin1Char('-');
    }
    // A whole number, filled up with zeros: "15" with n = 4 gives 1500.
    if (k <= n && n <= 21) {
        out += digits + QString(n - k, QLatin1Char('0'));
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12.5 has digits "125" and n = 2, which gives "12" and
        // "5" around the point.
        out += digits.left(n) + QLatin1Char('.') + digits.mid(n);
    } else if (-6 < n && n <= 0) {
        // Below 1, with -n zeros after the point: 0.00025 has digits "25" and n = -3, which gives
        // "0." then "000" then "25".
        out += QLatin1String("0.") + QString(-n, QLatin1Char('0')) + digits;
    } else {
        // Exponent form, with the point after the first digit, or no point for a single digit.
        // 2.5e-7 has n = -6 and gets the exponent n - 1 = -7; 1e21 has n = 22 and becomes "1e+21".
        out += digits.left(1);
        if (k > 1) {
            out += QLatin1Char('.') + digits.mid(1);
        }
        out += QLatin1Char('e');
        out += QLatin1Char(n - 1 >= 0 ? '+' : '-');
        out += QString::number(std::abs(n - 1));
    }
}

}  // namespace

void appendJson(const QVariant& value, QString& out) {
    switch (value.typeId()) {
        case QMetaType::QString:
            appendString(value.toString(), out);
            break;
        case QMetaType::Bool:
            out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
            // Integers do not pass through double, so values above 2^53 keep all their digits.
            out += QString::number(value.toLongLong());
            break;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
            // Kept apart from the signed types, because a value above 2^63 - 1 would come out
            // negative as qlonglong.
            out += QString::number(value.toULongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            appendDouble(value.toDouble(), out);
            break;
        case QMetaType::QVariantList: {
            out += QLatin1Char('[');
            bool first = true;
            for (const QVariant& element : value.toList()) {
                if (!first) {
                    out += QLatin1Char(',');
                }
                first = false;
                appendJson(element, out);
            }
            out += QLatin1Char(']');
            break;
        }
        case QMetaType::QStringList: {
            out += QLatin1Char('[');
            bool first = true;
            for (const QString& element : value.toStringList()) {
                if (!first) {
                    out += QLatin1Char(',');
                }
                first = false;
                appendString(element, out);
            }
            out += QLatin1Char(']');
            break;
        }
        case QMetaType::QVariantMap: {
            // QVariantMap is sorted by key, so members are written in key order, not in the order
            // they were inserted.
            const QVariantMap map = value.toMap();
            out += QLatin1Char('{');
            bool first = true;
            for (auto it = map.begin(); it != map.end(); ++it) {
                if (!first) {
                    out += QLatin1Char(',');
                }
                first = false;
                appendString(it.key(), out);
                out += QLatin1Char(':');
                appendJson(it.value(), out);
            }
            out += QLatin1Char('}');
            break;
        }
        // An unsupported value inside a list still writes null, so the elements after it keep
        // their positions.
        default:
            out += QLatin1String("null");
            break;
    }
}
