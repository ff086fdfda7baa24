#include "net/json_reader.h"

#include <QVarLengthArray>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <charconv>
#include <limits>

namespace {

class JsonReader {
  public:
    explicit JsonReader(QStringView text) : _text(text) {}

    std::optional<QVariant> readDocument() {
        skipSpace();
        std::optional<QVariant> value = readValue(0);
        skipSpace();
        if (!value || _pos != _text.size()) {
            return std::nullopt;
        }
        return value;
    }

  private:
    bool atEnd() const { return _pos >= _text.size(); }
    char16_t peek() const { return atEnd() ? u'\0' : _text.at(_pos).unicode(); }

    void skipSpace() {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
                return;
            }
            ++_pos;
        }
    }

    bool consume(QStringView word) {
        if (_text.mid(_pos).startsWith(word)) {
            _pos += word.size();
            return true;
        }
        return false;
    }

    std::optional<QVariant> readValue(int depth) {
        if (depth > kMaxJsonDepth) {
            return std::nullopt;
        }
        switch (peek()) {
            case u'{':
                return readObject(depth);
            case u'[':
                return readArray(depth);
            case u'"': {
                std::optional<QString> s = readString();
                return s ? std::optional<QVariant>(QVariant(*s)) : std::nullopt;
            }
            case u't':
                return consume(u"true") ? std::optional<QVariant>(QVariant(true)) : std::nullopt;
            case u'f':
                return consume(u"false") ? std::optional<QVariant>(QVariant(false)) : std::nullopt;
            case u'n':
                return consume(u"null") ? std::optional<QVariant>(QVariant::fromValue(nullptr))
                                        : std::nullopt;
            default:
                return readNumber();
        }
    }

    std::optional<QVariant> readObject(int depth) {
        ++_pos;  // {
        QVariantMap map;
        skipSpace();
        if (peek() == u'}') {
            ++_pos;
            return QVariant(map);
        }
        while (true) {
            skipSpace();
            if (peek() != u'"') {
                return std::nullopt;
            }
            std::optional<QString> key = readString();
            skipSpace();
            if (!key || peek() != u':') {
                return std::nullopt;
            }
            ++_pos;
            skipSpace();
            std::optional<QVariant> value = readValue(depth + 1);
            if (!value) {
                return std::nullopt;
            }
            map.insert(*key, *value);
            skipSpace();
            if (peek() == u',') {
                ++_pos;
            } else if (peek() == u'}') {
                ++_pos;
                return QVariant(map);
            } else {
                return std::nullopt;
            }
        }
    }

    std::optional<QVariant> readArray(int depth) {
        ++_pos;  // [
        QVariantList list;
        skipSpace();
        if (peek() == u']') {
            ++_pos;
            return QVariant(list);
        }
        while (true) {
            skipSpace();
            std::optional<QVariant> value = readValue(depth + 1);
            if (!value) {
                return std::nullopt;
            }
            list.append(std::move(*value));
            skipSpace();
            if (peek() == u',') {
                ++_pos;
            } else if (peek() == u']') {
                ++_pos;
                return QVariant(list);
            } else {
                return std::nullopt;
            }
        }
    }

    static int hexValue(char16_t c) {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    std::optional<QString> readString() {
        ++_pos;  // opening quote
        QString out;
        qsizetype runStart = _pos;
        while (true) {
            if (atEnd()) {
                return std::nullopt;
            }
            const char16_t c = peek();
            if (c == u'"') {
                out.append(_text.mid(runStart, _pos - runStart));
                ++_pos;
                return out;
            }
            if (c < 0x20) {
                return std::nullopt;  // raw control characters are not allowed
            }
            if (c != u'\\') {
                ++_pos;
                continue;
            }
            out.append(_text.mid(runStart, _pos - runStart));
            ++_pos;
            if (atEnd()) {
                return std::nullopt;
            }
            const char16_t e = peek();
            ++_pos;
            switch (e) {
                case u'"':
                    out.append(QLatin1Char('"'));
                    break;
                case u'\\':
                    out.append(QLatin1Char('\\'));
                    break;
                case u'/':
                    out.append(QLatin1Char('/'));
                    break;
                case u'b':
                    out.append(QLatin1Char('\b'));
                    break;
                case u'f':
                    out.append(QLatin1Char('\f'));
                    break;
                case u'n':
                    out.append(QLatin1Char('\n'));
                    break;
                case u'r':
                    out.append(QLatin1Char('\r'));
                    break;
                case u't':
                    out.append(QLatin1Char('\t'));
                    break;
                case u'u': {
                    if (_pos + 4 > _text.size()) {
                        return std::nullopt;
                    }
                    int code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int digit = hexValue(_text.at(_pos + i).unicode());
                        if (digit < 0) {
                            return std::nullopt;
                        }
                        code = code * 16 + digit;
                    }
                    _pos += 4;
                    // Surrogates pass through one unit at a time, pairs and
                    // lone ones alike, as in JavaScript.
                    out.append(QChar(static_cast<char16_t>(code)));
                    break;
                }
                default:
                    return std::nullopt;
            }
            runStart = _pos;
        }
    }

    static bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

    // Reads an integer as qlonglong when it fits in 64 bits; any other number
    // as the double nearest to it, as JavaScript does: correctly rounded
    // however many digits are written, ±0 below half the smallest subnormal
    // and ±Infinity from half an ulp past the largest double on.
    std::optional<QVariant> readNumber() {
        const qsizetype start = _pos;
        const bool negative = peek() == u'-';
        if (negative) {
            ++_pos;
        }
        const qsizetype integerStart = _pos;
        if (peek() == u'0') {
            ++_pos;
        } else if (isDigit(peek())) {
            while (isDigit(peek()))
                ++_pos;
        } else {
            return std::nullopt;
        }
        const qsizetype integerEnd = _pos;
        qsizetype fractionStart = _pos;
        bool isInteger = true;
        if (peek() == u'.') {
            isInteger = false;
            ++_pos;
            fractionStart = _pos;
            if (!isDigit(peek()))
                return std::nullopt;
            while (isDigit(peek()))
                ++_pos;
        }
        const qsizetype fractionEnd = _pos;
        // Saturates: an exponent this large outweighs any run of digits.
        constexpr qint64 kExponentLimit = qint64(1) << 50;
        qint64 exponent = 0;
        if (peek() == u'e' || peek() == u'E') {
            isInteger = false;
            ++_pos;
            const bool negativeExponent = peek() == u'-';
            if (peek() == u'+' || peek() == u'-')
                ++_pos;
            if (!isDigit(peek()))
                return std::nullopt;
            while (isDigit(peek())) {
                exponent = std::min(exponent * 10 + (peek() - u'0'), kExponentLimit);
                ++_pos;
            }
            exponent = negativeExponent ? -exponent : exponent;
        }

        // The grammar above let only ASCII through. from_chars reads the C
        // format whatever the process locale says.
        QVarLengthArray<char, 64> ascii(_pos - start);
        for (qsizetype i = 0; i < ascii.size(); ++i) {
            ascii[i] = static_cast<char>(_text.at(start + i).unicode());
        }
        const char* const first = ascii.constData();
        const char* const last = first + ascii.size();
        if (isInteger) {
            qlonglong n = 0;
            const auto [end, error] = std::from_chars(first, last, n);
            if (error == std::errc() && end == last) {
                return QVariant(n);
            }
            // Beyond 64 bits: a double like any other number.
        }
        double value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc::result_out_of_range) {
            // Too small or too large for a double; the position of the first
            // nonzero digit, moved by the exponent, tells which.
            qint64 order = 0;  // the digits alone lie in [10^(order-1), 10^order)
            if (_text.at(integerStart) != u'0') {
                order = integerEnd - integerStart;
            } else {
                qsizetype i = fractionStart;
                while (i < fractionEnd && _text.at(i) == u'0')
                    ++i;
                order = fractionStart - i;
            }
            value = order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
            value = negative ? -value : value;
        } else if (error != std::errc() || end != last) {
            return std::nullopt;
        }
        return QVariant(value);
    }

    QStringView _text;
    qsizetype _pos = 0;
};

}  // namespace

std::optional<QVariant> readJson(QStringView text) {
    return JsonReader(text).readDocument();
}
