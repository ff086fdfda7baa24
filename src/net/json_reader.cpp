#include "net/json_reader.h"

#include <QVariantList>
#include <QVariantMap>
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

    std::optional<QVariant> readNumber() {
        const qsizetype start = _pos;
        if (peek() == u'-') {
            ++_pos;
        }
        if (peek() == u'0') {
            ++_pos;
        } else if (isDigit(peek())) {
            while (isDigit(peek()))
                ++_pos;
        } else {
            return std::nullopt;
        }
        bool isInteger = true;
        if (peek() == u'.') {
            isInteger = false;
            ++_pos;
            if (!isDigit(peek()))
                return std::nullopt;
            while (isDigit(peek()))
                ++_pos;
        }
        if (peek() == u'e' || peek() == u'E') {
            isInteger = false;
            ++_pos;
            if (peek() == u'+' || peek() == u'-')
                ++_pos;
            if (!isDigit(peek()))
                return std::nullopt;
            while (isDigit(peek()))
                ++_pos;
        }
        const QStringView token = _text.mid(start, _pos - start);
        if (isInteger) {
            bool ok = false;
            const qlonglong n = token.toLongLong(&ok);
            if (ok) {
                return QVariant(n);
            }
        }
        // from_chars reads the C format whatever the process locale says.
        const QByteArray ascii = token.toLatin1();
        double value = 0;
        const auto [end, error] = std::from_chars(ascii.constData(), ascii.constEnd(), value);
        if (error == std::errc::result_out_of_range) {
            // JavaScript reads these as ±Infinity, or ±0 for tiny ones.
            const bool negative = ascii.startsWith('-');
            const bool tiny = ascii.contains("e-") || ascii.contains("E-");
            value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            value = negative ? -value : value;
        } else if (error != std::errc() || end != ascii.constEnd()) {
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
