/*
 * Turns a QVariant tree into plain text, appended to a QString the caller supplies.
 * appendValueText picks a branch by the stored type and calls itself for list elements and map
 * values, so nested containers grow the same buffer; byte arrays and floating-point numbers go to
 * helpers of their own. The byte path first measures its output and then writes it, using one
 * shared digit table for both, so the two calculations must stay in step. Text and keys are not
 * quoted or escaped, so the result cannot be parsed back unambiguously.
 */
#include "data/value_text.h"

#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <cmath>

namespace {

// "0" to "255" once, so a picture's bytes are written by table lookups.
struct ByteDigits {
    // Unused places stay zero: 7 is held as '7', 0, 0 with length 1.
    std::array<std::array<char16_t, 3>, 256> digits{};
    std::array<quint8, 256> length{};

    ByteDigits() {
        for (int value = 0; value < 256; ++value) {
            const QString text = QString::number(value);
            length[value] = static_cast<quint8>(text.size());
            for (qsizetype i = 0; i < text.size(); ++i) {
                digits[value][i] = text[i].unicode();
            }
        }
    }
};

const ByteDigits& byteDigits() {
    // Built on the first call and shared afterwards; the language makes this initialization
    // thread-safe.
    static const ByteDigits table;
    return table;
}

// Doubles as the server's own language prints them: whole values below 1e21
// with ".0", others in the shortest form that reads back the same, with the
// exponent written without leading zeros ("1e-7", "1e+21").
void appendDouble(double value, QString& out) {
    if (std::isnan(value)) {
        out += QStringLiteral("NaN");
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        return;
    }
    // 3.0 gives "3.0" here, while 2.5 and 1e21 fall through to the shortest form.
    if (value == std::trunc(value) && std::fabs(value) < 1e21) {
        out += QString::number(value, 'f', 0);
        out += QStringLiteral(".0");
        return;
    }
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        // Qt pads the exponent to two digits: "1e-07" has its 'e' at 1, so removal starts at 3 and
        // leaves "1e-7". Stopping before the last character keeps at least one digit.
        qsizetype digits = e + 2;  // after the exponent's sign
        while (digits < text.size() - 1 && text[digits] == QLatin1Char('0')) {
            text.remove(digits, 1);
        }
    }
    out += text;
}

}  // namespace

qsizetype byteListTextLength(const QByteArray& bytes) {
    const ByteDigits& table = byteDigits();
    const auto* data = reinterpret_cast<const quint8*>(bytes.constData());
    const qsizetype count = bytes.size();
    // Two brackets plus ", " between neighbours. For 137, 80, 78 that is 2 + 4, and the digits add
    // 3 + 2 + 2, giving 13.
    qsizetype length = 2 + (count > 0 ? 2 * (count - 1) : 0);
    for (qsizetype i = 0; i < count; ++i) {
        length += table.length[data[i]];
    }
    return length;
}

void appendByteListText(const QByteArray& bytes, QString& out) {
    const ByteDigits& table = byteDigits();
    const auto* data = reinterpret_cast<const quint8*>(bytes.constData());
    const qsizetype count = bytes.size();
    const qsizetype length = byteListTextLength(bytes);
    // Every byte writes three characters and moves on by its length; two
    // spare characters at the end keep the last one inside the buffer.
    const qsizetype start = out.size();
    out.resize(start + length + 2);
    // Taken after the resize, which may move the buffer; the offset leaves text already in out
    // untouched.
    auto* write = reinterpret_cast<char16_t*>(out.data()) + start;

    *write++ = u'[';
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0) {
            *write++ = u',';
            *write++ = u' ';
        }
        const quint8 value = data[i];
        const auto& digits = table.digits[value];
        // Copying three characters unconditionally avoids a branch on the length. After a 7 the
        // two surplus zeros are overwritten by the next ", ", or by "]" and the final cut.
        write[0] = digits[0];
        write[1] = digits[1];
        write[2] = digits[2];
        write += table.length[value];
    }
    *write = u']';
    // Cuts off the spare characters, including any zero written there.
    out.resize(start + length);
}

void appendValueText(const QVariant& value, QString& out) {
    switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            out += QStringLiteral("null");
            return;
        case QMetaType::QString:
            out += value.toString();
            return;
        case QMetaType::QByteArray:
            appendByteListText(value.toByteArray(), out);
            return;
        case QMetaType::Bool:
            out += value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            return;
        case QMetaType::Double:
        // A float is widened to double first, so 0.1f shows as 0.10000000149011612.
        case QMetaType::Float:
            appendDouble(value.toDouble(), out);
            return;
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
            out += QString::number(value.toLongLong());
            return;
        // Kept apart from the signed types because values above the signed 64-bit maximum would
        // not survive toLongLong.
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
            out += QString::number(value.toULongLong());
            return;
        case QMetaType::QVariantList: {
            out += QLatin1Char('[');
            bool first = true;
            for (const QVariant& element : value.toList()) {
                if (!first) {
                    out += QStringLiteral(", ");
                }
                first = false;
                appendValueText(element, out);
            }
            out += QLatin1Char(']');
            return;
        }
        case QMetaType::QVariantMap: {
            out += QLatin1Char('{');
            // QVariantMap is sorted by key, so entries come out in key order, not in the order
            // they were inserted.
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (it != map.cbegin()) {
                    out += QStringLiteral(", ");
                }
                out += it.key();
                out += QStringLiteral(": ");
                appendValueText(it.value(), out);
            }
            out += QLatin1Char('}');
            return;
        }
        // Types that QVariant cannot convert to a string add nothing here.
        default:
            out += value.toString();
            return;
    }
}
