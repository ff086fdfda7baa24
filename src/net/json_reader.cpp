#include "net/json_reader.h"

#include <QVarLengthArray>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The first character from p on that ends a plain run inside a JSON
// string: a quote, a backslash or a control character; end when none.
// Eight characters at a time where the processor allows: texts of messages
// are long runs between a few escapes.
const char16_t* findStringStop(const char16_t* p, const char16_t* const end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i aboveControl = _mm_set1_epi16(static_cast<short>(0xFFE0));
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stops = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(chars, quote), _mm_cmpeq_epi16(chars, backslash)),
            _mm_cmpeq_epi16(_mm_and_si128(chars, aboveControl), zero));
        const int mask = _mm_movemask_epi8(stops);
        if (mask != 0) {
            return p + (std::countr_zero(static_cast<unsigned>(mask)) / 2);
        }
        p += 8;
    }
#endif
    while (p != end && *p != u'"' && *p != u'\\' && *p >= 0x20) {
        ++p;
    }
    return p;
}

// What a one-letter escape (backslash n, backslash quote, ...) stands for;
// none for the letter u and for letters that are no escape.
std::optional<char16_t> shortEscape(char16_t letter) {
    switch (letter) {
        case u'"':
        case u'\\':
        case u'/':
            return letter;
        case u'b':
            return u'\b';
        case u'f':
            return u'\f';
        case u'n':
            return u'\n';
        case u'r':
            return u'\r';
        case u't':
            return u'\t';
        default:
            return std::nullopt;
    }
}

// Where the parts of a number lie in the text, as the grammar found them.
struct NumberShape {
    qsizetype start = 0;
    qsizetype integerStart = 0;
    qsizetype integerEnd = 0;
    qsizetype fractionStart = 0;
    qsizetype fractionEnd = 0;
    qint64 exponent = 0;
    bool negative = false;
    bool isInteger = true;
};

// Reads a number's grammar from pos on; pos ends after it. None when the
// text there is not a number.
std::optional<NumberShape> scanNumber(QStringView text, qsizetype& pos) {
    const auto peek = [&] { return pos < text.size() ? text.at(pos).unicode() : u'\0'; };
    NumberShape shape;
    shape.start = pos;
    shape.negative = peek() == u'-';
    if (shape.negative) {
        ++pos;
    }
    shape.integerStart = pos;
    if (peek() == u'0') {
        ++pos;
    } else if (isDigit(peek())) {
        while (isDigit(peek()))
            ++pos;
    } else {
        return std::nullopt;
    }
    shape.integerEnd = pos;
    shape.fractionStart = pos;
    if (peek() == u'.') {
        shape.isInteger = false;
        ++pos;
        shape.fractionStart = pos;
        if (!isDigit(peek()))
            return std::nullopt;
        while (isDigit(peek()))
            ++pos;
    }
    shape.fractionEnd = pos;
    // Saturates: an exponent this large outweighs any run of digits.
    constexpr qint64 kExponentLimit = qint64(1) << 50;
    if (peek() == u'e' || peek() == u'E') {
        shape.isInteger = false;
        ++pos;
        const bool negativeExponent = peek() == u'-';
        if (peek() == u'+' || peek() == u'-')
            ++pos;
        if (!isDigit(peek()))
            return std::nullopt;
        while (isDigit(peek())) {
            shape.exponent = std::min(shape.exponent * 10 + (peek() - u'0'), kExponentLimit);
            ++pos;
        }
        shape.exponent = negativeExponent ? -shape.exponent : shape.exponent;
    }
    return shape;
}

}  // namespace

void JsonCursor::skipSpace() {
    while (!atEnd()) {
        const char16_t c = peek();
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
            return;
        }
        ++_pos;
    }
}

bool JsonCursor::consume(QStringView word) {
    if (_text.mid(_pos).startsWith(word)) {
        _pos += word.size();
        return true;
    }
    return false;
}

std::optional<QVariant> JsonCursor::readValue(int depth) {
    if (depth > kMaxJsonDepth) {
        return std::nullopt;
    }
    skipSpace();
    switch (peek()) {
        case u'{':
            return readObject(depth);
        case u'[':
            return readArray(depth);
        case u'"': {
            std::optional<QString> s = readString();
            return s ? std::optional<QVariant>(QVariant(std::move(*s))) : std::nullopt;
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

bool JsonCursor::skipValue(int depth) {
    if (depth > kMaxJsonDepth) {
        return false;
    }
    skipSpace();
    switch (peek()) {
        case u'{':
            ++_pos;
            if (take(u'}')) {
                return true;
            }
            do {
                if (peekAfterSpace() != u'"' || !skipString() || !take(u':') ||
                    !skipValue(depth + 1)) {
                    return false;
                }
            } while (take(u','));
            return take(u'}');
        case u'[':
            ++_pos;
            if (take(u']')) {
                return true;
            }
            do {
                if (!skipValue(depth + 1)) {
                    return false;
                }
            } while (take(u','));
            return take(u']');
        case u'"':
            return skipString();
        case u't':
            return consume(u"true");
        case u'f':
            return consume(u"false");
        case u'n':
            return consume(u"null");
        default:
            return scanNumber(_text, _pos).has_value();
    }
}

std::optional<QVariant> JsonCursor::readObject(int depth) {
    ++_pos;  // {
    QVariantMap map;
    if (take(u'}')) {
        return QVariant(map);
    }
    do {
        if (peekAfterSpace() != u'"') {
            return std::nullopt;
        }
        std::optional<QString> key = readString();
        if (!key || !take(u':')) {
            return std::nullopt;
        }
        std::optional<QVariant> value = readValue(depth + 1);
        if (!value) {
            return std::nullopt;
        }
        map.insert(*key, *value);
    } while (take(u','));
    if (!take(u'}')) {
        return std::nullopt;
    }
    return QVariant(map);
}

std::optional<QVariant> JsonCursor::readArray(int depth) {
    ++_pos;  // [
    QVariantList list;
    if (take(u']')) {
        return QVariant(list);
    }
    do {
        std::optional<QVariant> value = readValue(depth + 1);
        if (!value) {
            return std::nullopt;
        }
        list.append(std::move(*value));
    } while (take(u','));
    if (!take(u']')) {
        return std::nullopt;
    }
    return QVariant(list);
}

std::optional<QStringView> JsonCursor::readPlainString() {
    if (peekAfterSpace() != u'"') {
        return std::nullopt;
    }
    const char16_t* const text = _text.utf16();
    const char16_t* const end = text + _text.size();
    const char16_t* const start = text + _pos + 1;
    const char16_t* const stop = findStringStop(start, end);
    if (stop == end || *stop != u'"') {
        return std::nullopt;  // escapes are read by readString
    }
    _pos = stop + 1 - text;
    return QStringView(start, stop);
}

bool JsonCursor::skipString() {
    ++_pos;  // opening quote
    const char16_t* const text = _text.utf16();
    while (!atEnd()) {
        _pos = findStringStop(text + _pos, text + _text.size()) - text;
        if (atEnd()) {
            break;
        }
        const char16_t c = peek();
        ++_pos;
        if (c == u'"') {
            return true;
        }
        if (c < 0x20) {
            return false;
        }
        if (c != u'\\') {
            continue;
        }
        if (shortEscape(peek())) {
            ++_pos;
            continue;
        }
        if (peek() != u'u') {
            return false;
        }
        ++_pos;
        for (int i = 0; i < 4; ++i, ++_pos) {
            if (hexValue(peek()) < 0) {
                return false;
            }
        }
    }
    return false;
}

std::optional<QString> JsonCursor::readString() {
    skipSpace();
    if (peek() != u'"') {
        return std::nullopt;
    }
    const char16_t* const text = _text.utf16();
    const char16_t* const end = text + _text.size();
    const char16_t* const start = text + _pos + 1;
    const char16_t* pos = findStringStop(start, end);
    if (pos == end || *pos < 0x20) {
        return std::nullopt;  // unterminated, or a raw control character
    }
    if (*pos == u'"') {
        // The common case: no escape at all, one allocation for the copy.
        _pos = pos + 1 - text;
        return QString(reinterpret_cast<const QChar*>(start), pos - start);
    }
    // Escapes: decoded into this thread's scratch buffer, then copied once
    // into a text of exactly the decoded size.
    thread_local std::u16string scratch;
    scratch.assign(start, pos);
    const auto result = [&]() -> std::optional<QString> {
        while (true) {
            if (pos == end || *pos < 0x20) {
                return std::nullopt;  // unterminated, or a raw control character
            }
            if (*pos == u'"') {
                _pos = pos + 1 - text;
                return QString(reinterpret_cast<const QChar*>(scratch.data()),
                               qsizetype(scratch.size()));
            }
            if (*pos != u'\\') {
                const char16_t* const run = findStringStop(pos, end);
                scratch.append(pos, run);
                pos = run;
                continue;
            }
            if (++pos == end) {
                return std::nullopt;
            }
            const char16_t escaped = *pos++;
            if (const std::optional<char16_t> c = shortEscape(escaped)) {
                scratch += *c;
                continue;
            }
            switch (escaped) {
                case u'u': {
                    if (end - pos < 4) {
                        return std::nullopt;
                    }
                    int code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int digit = hexValue(pos[i]);
                        if (digit < 0) {
                            return std::nullopt;
                        }
                        code = code * 16 + digit;
                    }
                    pos += 4;
                    // Surrogates pass through one unit at a time, pairs and
                    // lone ones alike, as in JavaScript.
                    scratch += static_cast<char16_t>(code);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
    }();
    // A rare huge text does not keep its room for the rest of the thread.
    constexpr std::size_t kKeptScratch = 64 * 1024;
    if (scratch.capacity() > kKeptScratch) {
        std::u16string().swap(scratch);
    }
    return result;
}

// Reads an integer as qlonglong when it fits in 64 bits; any other number as
// the double nearest to it, as JavaScript does: correctly rounded however
// many digits are written, ±0 below half the smallest subnormal and
// ±Infinity from half an ulp past the largest double on.
std::optional<QVariant> JsonCursor::readNumber() {
    const std::optional<NumberShape> shape = scanNumber(_text, _pos);
    if (!shape) {
        return std::nullopt;
    }
    // The grammar above let only ASCII through. from_chars reads the C
    // format whatever the process locale says.
    QVarLengthArray<char, 64> ascii(_pos - shape->start);
    for (qsizetype i = 0; i < ascii.size(); ++i) {
        ascii[i] = static_cast<char>(_text.at(shape->start + i).unicode());
    }
    const char* const first = ascii.constData();
    const char* const last = first + ascii.size();
    if (shape->isInteger) {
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
        if (_text.at(shape->integerStart) != u'0') {
            order = shape->integerEnd - shape->integerStart;
        } else {
            qsizetype i = shape->fractionStart;
            while (i < shape->fractionEnd && _text.at(i) == u'0')
                ++i;
            order = shape->fractionStart - i;
        }
        value = order + shape->exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        value = shape->negative ? -value : value;
    } else if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return QVariant(value);
}

std::optional<QVariant> readJson(QStringView text) {
    JsonCursor cursor(text);
    std::optional<QVariant> value = cursor.readValue();
    if (!value || !cursor.atEndAfterSpace()) {
        return std::nullopt;
    }
    return value;
}
