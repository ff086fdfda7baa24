#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <optional>

// Reads one JSON text (RFC 8259) into QVariant, keeping what QJsonDocument
// loses: a number written without fraction or exponent that fits in 64 bits
// becomes qlonglong (exactly, also above 2^53); every other number becomes
// double, so 5 and 5.0 and 5e0 stay apart. Doubles are the ones JSON.parse
// gives: correctly rounded however many digits, ±0 when too small and
// ±Infinity when too large.
//
// Objects become QVariantMap (a repeated key keeps its last value, as in
// JavaScript), arrays QVariantList, strings QString, true/false bool and null
// QVariant::fromValue(nullptr). Nesting deeper than kMaxJsonDepth, trailing
// text, or anything outside the grammar gives nullopt.
inline constexpr int kMaxJsonDepth = 512;

std::optional<QVariant> readJson(QStringView text);

// Reads a JSON text piece by piece, for callers that want a few values out
// of a large text without turning all of it into QVariant: every read starts
// at the current position (after any white space) and moves past what it
// read; a failed read leaves the position undefined. Values read are the ones
// readJson gives.
class JsonCursor {
  public:
    explicit JsonCursor(QStringView text, qsizetype position = 0) : _text(text), _pos(position) {}

    QStringView text() const { return _text; }
    qsizetype position() const { return _pos; }
    // The next character after white space, '\0' at the end.
    char16_t peekAfterSpace() {
        skipSpace();
        return peek();
    }
    // Moves past c when it comes next (after white space).
    bool take(char16_t c) {
        if (peekAfterSpace() != c) {
            return false;
        }
        ++_pos;
        return true;
    }
    // True when only white space is left.
    bool atEndAfterSpace() {
        skipSpace();
        return atEnd();
    }

    std::optional<QVariant> readValue(int depth = 0);
    std::optional<QString> readString();
    // Moves past one value, checking it as readValue would, without making
    // anything.
    bool skipValue(int depth = 0);
    // Moves past a string and gives its text as it is written between the
    // quotes. None when it holds an escape or is not a string: the position
    // is then unchanged but for white space, for readString to try.
    std::optional<QStringView> readPlainString();

  private:
    bool atEnd() const { return _pos >= _text.size(); }
    char16_t peek() const { return atEnd() ? u'\0' : _text.at(_pos).unicode(); }
    void skipSpace();
    bool consume(QStringView word);
    std::optional<QVariant> readObject(int depth);
    std::optional<QVariant> readArray(int depth);
    bool skipString();
    bool skipNumber();
    std::optional<QVariant> readNumber();

    QStringView _text;
    qsizetype _pos = 0;
};
