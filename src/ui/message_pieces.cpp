#include "ui/message_pieces.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr QStringView kAddressMark = u"http";
constexpr QChar kWordSeparator = u' ';
constexpr QChar kItalicMark = u'*';

// Where "http" next starts in text, from `from` on, or -1: the same answer
// as QStringView::indexOf, at the speed of reading memory (eight places at a
// time are tested for "ht"), which matters once per message of megabytes.
qsizetype findAddressMark(QStringView text, qsizetype from) {
    const char16_t* const data = text.utf16();
    const qsizetype size = text.size();
    const auto isMarkAt = [data, size](qsizetype at) {
        return at + 4 <= size && data[at] == u'h' && data[at + 1] == u't' && data[at + 2] == u't' &&
               data[at + 3] == u'p';
    };
    qsizetype at = std::max<qsizetype>(0, from);
#if defined(__SSE2__)
    const __m128i h = _mm_set1_epi16(u'h');
    const __m128i t = _mm_set1_epi16(u't');
    for (; at + 9 <= size; at += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
        unsigned found = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(here, h), _mm_cmpeq_epi16(next, t))));
        while (found != 0) {
            const int bit = __builtin_ctz(found);
            if (isMarkAt(at + bit / 2)) {
                return at + bit / 2;
            }
            found &= ~(3u << bit);
        }
    }
#endif
    for (; at + 4 <= size; ++at) {
        if (isMarkAt(at)) {
            return at;
        }
    }
    return -1;
}

}  // namespace

MessagePieces::MessagePieces(QStringView text)
    : _text(text), _links(findAddressMark(text, 0) >= 0) {}

std::optional<MessagePieces::Piece> MessagePieces::next() {
    if (_done) {
        return std::nullopt;
    }
    const qsizetype length = _text.size();
    if (!_links) {
        _done = true;
        return Piece{false, 0, length, false};
    }
    const qsizetype mark = findAddressMark(_text, _position);
    if (mark < 0) {
        // The words after the last link, each with its space.
        _done = true;
        return Piece{false, _position, length, true};
    }
    // The word holding the mark starts after the last space before it; the
    // words before it hold no mark, so they (with their spaces) form a block.
    const qsizetype space = _text.lastIndexOf(kWordSeparator, mark);
    const qsizetype wordStart = space < _position ? _position : space + 1;
    if (wordStart > _position) {
        const Piece words{false, _position, wordStart, false};
        _position = wordStart;
        return words;
    }
    const qsizetype after = _text.indexOf(kWordSeparator, mark);
    const qsizetype wordEnd = after < 0 ? length : after;
    if (wordEnd == length) {
        _done = true;  // no word follows the link
    } else {
        _position = wordEnd + 1;
    }
    return Piece{true, wordStart, wordEnd, false};
}

bool MessagePieces::marksItalics(QStringView block) {
    const qsizetype first = block.indexOf(kItalicMark);
    return first >= 0 && block.indexOf(kItalicMark, first + 1) >= 0;
}
