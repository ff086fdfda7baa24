#include "ui/chat_item_test.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QTextCharFormat>
#include <QTextOption>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include "data/chat_item.h"
#include "platform/picture_decoder.h"

namespace {

// A text starting with this may be the address of a picture.
constexpr QStringView kAddressMark = u"http";
constexpr QChar kItalicMark = u'*';
constexpr QChar kLineFeed = u'\n';
constexpr QLatin1StringView kHeaderEnd(": ");
constexpr QStringView kPictureSuffixes[] = {u".jpg", u".jpeg", u".png"};

// A segment holds at least this many characters, and room for this many
// lines of average characters: enough lines that little is laid out twice,
// few enough characters that a word without a break costs little (Qt looks
// through the rest of a word for every line it breaks in it).
constexpr int kSegmentMinimumCharacters = 512;
constexpr int kSegmentMaximumCharacters = 8192;
constexpr int kSegmentLines = 8;
// What one layout call may lay out, trials included: a step and a half of
// text, a few milliseconds.
constexpr qint64 kLayoutBudgetCharacters = 3 * ChatItemTest::kShownCharacters;

// However long the sender's name, the content keeps this many average
// characters of room beside it (or half a narrow row): the name wraps instead.
constexpr int kContentMinimumCharacters = 12;

// Press feedback: the link's colour behind a pressed link, a shade over a
// pressed picture.
constexpr int kPressedLinkAlpha = 0x40;
constexpr QRgb kPressedPictureShade = 0x60000000;
constexpr int kPlaceholderAlpha = 0x30;

int floorFraction(int length, double fraction) {
    return static_cast<int>(std::floor(length * fraction));
}

// natural shrunk (never grown) to fit the bounds, proportions kept; empty
// when there is no room at all.
QSize boundedSize(QSize natural, int maxWidth, int maxHeight) {
    if (natural.isEmpty() || maxWidth <= 0 || maxHeight <= 0) {
        return {};
    }
    if (natural.width() <= maxWidth && natural.height() <= maxHeight) {
        return natural;
    }
    // A sliver (10000 × 1) would round to nothing.
    return natural.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// What a sent picture takes while its header is being read: a square as
// tall as its bounds let it be (most photos are shown that tall), never more.
QSize pictureSizeOrPlaceholder(QSize natural, int maxWidth, int maxHeight) {
    return boundedSize(natural.isEmpty() ? QSize(maxHeight, maxHeight) : natural, maxWidth,
                       maxHeight);
}

// The room of the sender's name: all of the row but what the content keeps.
qreal headerRoom(qreal rowWidth, qreal averageCharWidth) {
    return rowWidth - std::min(rowWidth / 2, kContentMinimumCharacters * averageCharWidth);
}

// Lines every layout of the item the same way: wrapped at word boundaries
// (anywhere inside a word too long for a line), left-aligned whatever the
// script, one line spacing apart. Returns the widest line's natural width and
// the height.
QSizeF layOutLines(QTextLayout& layout, const QFont& font, qreal lineWidth,
                   QTextOption::Flags flags = {}) {
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setFlags(flags);
    layout.setFont(font);
    layout.setTextOption(option);
    qreal widest = 0;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, height};
}

qreal distanceOutside(qreal value, qreal low, qreal high) {
    return std::max<qreal>({0, low - value, value - high});
}

int segmentCharacters(qreal lineWidth, qreal averageCharWidth) {
    const qreal perLine = std::ceil(lineWidth / averageCharWidth);
    return static_cast<int>(std::clamp<qreal>(perLine * kSegmentLines, kSegmentMinimumCharacters,
                                              kSegmentMaximumCharacters));
}

// Where a piece of text as written is cut for a step: at most `characters`
// of it, and before the line feed that would be one more than `lineBreaks`
// allows; the line feeds shown are added to lineBreaks' count.
qsizetype shownEnd(QStringView text, qsizetype characters, qint64 lineBreakBudget,
                   qint64& lineBreaks) {
    qsizetype end = std::min(text.size(), characters);
    for (qsizetype at = text.left(end).indexOf(kLineFeed); at >= 0;
         at = text.left(end).indexOf(kLineFeed, at + 1)) {
        if (lineBreaks >= lineBreakBudget) {
            end = at;
            break;
        }
        ++lineBreaks;
    }
    // Never half of a surrogate pair.
    if (end > 0 && end < text.size() && text[end - 1].isHighSurrogate()) {
        --end;
    }
    return end;
}

}  // namespace

// A bounded run of a block's lines, laid out on its own.
struct ChatItemTest::Segment {
    int start = 0;  // in the block's shown text
    int length = 0;
    int next = 0;       // where the next segment starts: a line feed between is in neither
    bool open = false;  // ends where the shown text ends, with more of the block to come
    qreal top = 0;      // relative to the block
    qreal height = 0;
    qreal widest = 0;
    QTextLayout layout;
};

// A line-wrapped piece of the item: the header, a text block or a link. Of a
// long message only the blocks shown are made, the last perhaps in part.
struct ChatItemTest::Block {
    enum class Kind { Header, Text, Link };

    Block(Kind kind, int start) : kind(kind), start(start) {}

    int length() const { return static_cast<int>(shown.size()); }
    int end() const { return start + length(); }
    qreal height() const {
        return segments.empty() ? 0 : segments.back()->top + segments.back()->height;
    }
    // Where line's text lies, relative to the item.
    QRectF textRect(const Segment& segment, const QTextLine& line) const {
        return line.naturalTextRect().translated(position + QPointF(0, segment.top));
    }
    // Adds the piece's text as written up to end, without the asterisks of
    // its italics.
    void show(const QString& content, qsizetype end) {
        if (!italics.has_value()) {
            // Whether asterisks mark italics is asked once the first one
            // shows: a block without any is never looked through past what
            // is shown.
            const qsizetype first =
                QStringView(content).sliced(0, end).indexOf(kItalicMark, shownTo);
            if (first >= 0) {
                italics =
                    kind == Kind::Text &&
                    QStringView(content).sliced(0, piece.to).indexOf(kItalicMark, first + 1) >= 0;
            }
        }
        if (!italics.value_or(false)) {
            if (shown.isEmpty() && shownTo == 0 && end == content.size()) {
                shown = content;  // the whole text: its data shared with the item
            } else {
                shown += QStringView(content).sliced(shownTo, end - shownTo);
            }
        }
        for (qsizetype at = shownTo; italics.value_or(false) && at < end;) {
            const qsizetype mark = QStringView(content).sliced(0, end).indexOf(kItalicMark, at);
            const qsizetype runEnd = mark < 0 ? end : mark;
            if (runEnd > at && italic) {
                QTextLayout::FormatRange range;
                range.start = length();
                range.length = static_cast<int>(runEnd - at);
                range.format.setFontItalic(true);
                italicRanges.append(range);
            }
            shown += QStringView(content).sliced(at, runEnd - at);
            if (mark < 0) {
                break;
            }
            italic = !italic;
            at = mark + 1;
        }
        shownTo = end;
        if (end == piece.to) {
            complete = true;
            if (piece.addedSpace) {
                show(u" ");
            }
        }
    }
    void show(QStringView added) {
        if (italics.value_or(false) && italic) {
            QTextLayout::FormatRange range;
            range.start = length();
            range.length = static_cast<int>(added.size());
            range.format.setFontItalic(true);
            italicRanges.append(range);
        }
        shown += added;
    }

    const Kind kind;
    const int start;  // in selectableText()
    int linkIndex = -1;
    MessagePieces::Piece piece;   // of a text or link block: where it lies in the text
    std::optional<bool> italics;  // asterisks mark its italics; unknown until one shows
    bool italic = false;          // the shown text ends inside an italic run
    qsizetype shownTo = 0;        // how far of the piece's text is shown
    bool complete = true;
    QString shown;                                 // as written, without the asterisks of italics
    QList<QTextLayout::FormatRange> italicRanges;  // over shown, in order
    QPointF position;                              // of the top-left corner, relative to the item
    std::vector<std::unique_ptr<Segment>> segments;
};

ChatItemTest::ChatItemTest(const ChatItem& item) {
    auto& header = _blocks.emplace_back(std::make_unique<Block>(Block::Kind::Header, 0));
    header->shown = item.userName + kHeaderEnd;
    if (item.type == ChatItem::kText) {
        const QString text = item.content.toString();
        if (isWebImageText(text)) {
            _pictureKind = PictureKind::Web;
            _webAddress = QUrl(text);
            return;
        }
        _content = text;
        _pieces.emplace(_content);
        _nextPiece = _pieces->next();
        showContent();
    } else if (item.type == ChatItem::kImage) {
        _pictureKind = PictureKind::Sent;
        _sentBytes = item.content.toByteArray();
        // Bytes of no format a picture is read as fail at once; the size of
        // the others is read on a worker.
        _pictureFailed = pictureFormatOf(_sentBytes) == PictureFormat::Unknown;
    }
}

ChatItemTest::~ChatItemTest() = default;

bool ChatItemTest::_isImageFile(const QString& text) {
    return std::any_of(std::begin(kPictureSuffixes), std::end(kPictureSuffixes),
                       [&text](QStringView suffix) { return text.endsWith(suffix); });
}

std::vector<ChatItemTest::Run> ChatItemTest::_italicise(const QString& text) {
    const QList<QStringView> pieces = QStringView(text).split(kItalicMark);
    // A lone asterisk ("2*3") marks nothing.
    if (pieces.size() < 3) {
        return {Run{text, false}};
    }
    std::vector<Run> runs;
    runs.reserve(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        runs.push_back(Run{pieces[i].toString(), i % 2 == 1});
    }
    return runs;
}

std::vector<ChatItemTest::Piece> ChatItemTest::splitText(const QString& text) {
    if (isWebImageText(text)) {
        return {};
    }
    std::vector<Piece> pieces;
    MessagePieces walk(text);
    while (const std::optional<MessagePieces::Piece> piece = walk.next()) {
        QString written = text.mid(piece->from, piece->to - piece->from);
        if (piece->addedSpace) {
            written += u' ';
        }
        pieces.push_back(
            Piece{piece->link ? Piece::Kind::Link : Piece::Kind::Text, std::move(written)});
    }
    return pieces;
}

bool ChatItemTest::isWebImageText(const QString& text) {
    return text.startsWith(kAddressMark) && _isImageFile(text);
}

int ChatItemTest::estimateHeight(const ChatItem& item, const Style& style,
                                 const ChatItemTest* made) {
    const QFontMetricsF metrics(style.font);
    const qreal line = metrics.lineSpacing();
    const qreal character = std::max<qreal>(1, metrics.averageCharWidth());
    const qreal rowWidth = std::max(1, style.width);
    const qreal header =
        std::min(static_cast<qreal>(item.userName.size() + kHeaderEnd.size()) * character,
                 headerRoom(rowWidth, character));
    const int contentLeft = static_cast<int>(std::ceil(header));
    const qreal contentWidth = std::max<qreal>(1, rowWidth - contentLeft);
    const auto linesOf = [&](qsizetype characters) {
        return std::max<qreal>(1, std::ceil(characters * character / contentWidth));
    };

    qreal content = line;
    if (item.type == ChatItem::kText) {
        const QString text = item.content.toString();
        if (isWebImageText(text)) {
            // Its size is known once it has loaded.
        } else {
            // Only the first step counts, as it is shown: the written lines
            // of each piece, and the line of "Show more" when more follows.
            // Its pieces are those of the whole text as far as they reach
            // (only the last would differ, and it is cut anyway).
            const QStringView written = QStringView(text).left(kShownCharacters);
            qreal lines = 0;
            qint64 lineBreaks = 0;
            bool collapsed = false;
            bool first = true;
            MessagePieces walk(written);
            while (const std::optional<MessagePieces::Piece> piece = walk.next()) {
                if (!first && (++lineBreaks > kShownLines || piece->from >= kShownCharacters)) {
                    collapsed = true;
                    break;
                }
                first = false;
                const QStringView pieceText = written.sliced(piece->from, piece->to - piece->from);
                const qsizetype end =
                    shownEnd(pieceText, kShownCharacters - piece->from, kShownLines, lineBreaks);
                for (QStringView writtenLine : pieceText.left(end).tokenize(kLineFeed)) {
                    lines += linesOf(writtenLine.size());
                }
                if (end < pieceText.size()) {
                    collapsed = true;
                    break;
                }
            }
            collapsed = collapsed || text.size() > written.size();
            content = (lines + (collapsed ? 1 : 0)) * line;
        }
    } else if (item.type == ChatItem::kImage) {
        const bool failed =
            made != nullptr ? made->_pictureFailed
                            : pictureFormatOf(item.content.toByteArray()) == PictureFormat::Unknown;
        if (!failed) {
            const int maxWidth = std::min(floorFraction(style.window.width(), kSentImageWidth),
                                          static_cast<int>(rowWidth) - contentLeft);
            const int maxHeight = floorFraction(style.window.height(), kSentImageHeight);
            const QSize natural = made != nullptr ? made->_naturalPictureSize : QSize();
            content = pictureSizeOrPlaceholder(natural, maxWidth, maxHeight).height();
        }
    }
    return static_cast<int>(std::ceil(std::max(line, content)));
}

void ChatItemTest::setShownSteps(int steps) {
    _shownSteps = std::max(1, steps);
}

void ChatItemTest::showContent() {
    if (!_pieces) {
        return;
    }
    if (_shownSteps < _contentSteps) {
        // Fewer steps than made: start again.
        _blocks.erase(_blocks.begin() + 1, _blocks.end());
        _pieces.emplace(_content);
        _nextPiece = _pieces->next();
        _lineBreaksShown = 0;
    }
    _contentSteps = _shownSteps;
    const QStringView content(_content);
    const qsizetype characters =
        std::min<qsizetype>(content.size(), qsizetype(_shownSteps) * kShownCharacters);
    const qint64 lineBreakBudget = qint64(_shownSteps) * kShownLines;
    const bool cutShort = characters < content.size();
    int links = 0;
    for (const auto& block : _blocks) {
        links += block->kind == Block::Kind::Link ? 1 : 0;
    }
    _collapsed = false;
    for (;;) {
        Block* block =
            _blocks.size() > 1 && !_blocks.back()->complete ? _blocks.back().get() : nullptr;
        if (block == nullptr) {
            if (!_nextPiece) {
                return;
            }
            // Every piece after the first starts a line; the first shares
            // the header's line (no break between them).
            const bool first = _blocks.size() == 1;
            if (!first && (_lineBreaksShown >= lineBreakBudget ||
                           (cutShort && _nextPiece->from >= characters))) {
                _collapsed = true;
                return;
            }
            const int start = first ? _blocks.front()->end() : _blocks.back()->end() + 1;
            _lineBreaksShown += first ? 0 : 1;
            const bool link = _nextPiece->link;
            auto& made = _blocks.emplace_back(
                std::make_unique<Block>(link ? Block::Kind::Link : Block::Kind::Text, start));
            made->piece = *_nextPiece;
            made->linkIndex = link ? links++ : -1;
            made->shownTo = made->piece.from;
            made->complete = false;
            _nextPiece = _pieces->next();
            block = made.get();
        }
        const QStringView rest = content.sliced(block->shownTo, block->piece.to - block->shownTo);
        const qsizetype end =
            block->shownTo + shownEnd(rest, std::max<qsizetype>(0, characters - block->shownTo),
                                      lineBreakBudget, _lineBreaksShown);
        block->show(_content, end);
        if (!block->complete) {
            _collapsed = true;
            return;
        }
    }
}

int ChatItemTest::layout(const Style& style) {
    const bool styleChanged = !_laidOut || !(style == _style);
    const bool stepsChanged = _shownSteps != _contentSteps && _pieces.has_value();
    if (!styleChanged && !_pictureChanged && !stepsChanged && !_layoutPending) {
        return _height;
    }
    if (stepsChanged) {
        showContent();
    }
    if (styleChanged) {
        _style = style;
        for (const auto& block : _blocks) {
            block->segments.clear();
        }
    }
    if (styleChanged || stepsChanged || _layoutPending) {
        layOutText();
    }
    placePicture();
    _laidOut = true;
    _pictureChanged = false;
    return _height;
}

void ChatItemTest::layOutText() {
    const qreal rowWidth = std::max(1, _style.width);
    const QFontMetricsF metrics(_style.font);
    const qreal character = std::max<qreal>(1, metrics.averageCharWidth());
    _layoutBudgetEnd = _charactersLaidOut + kLayoutBudgetCharacters;
    const auto laidOut = [](const Block& block) {
        return !block.segments.empty() && block.segments.back()->next >= block.length();
    };
    // The header's width counts its closing space: the content starts after it.
    Block& header = *_blocks.front();
    layOutBlock(header, headerRoom(rowWidth, character), QTextOption::IncludeTrailingSpaces);
    _layoutPending = !laidOut(header);
    qreal headerWidth = 0;
    for (const auto& segment : header.segments) {
        headerWidth = std::max(headerWidth, segment->widest);
    }
    _contentLeft = static_cast<int>(std::ceil(headerWidth));
    const qreal contentWidth = std::max<qreal>(1, rowWidth - _contentLeft);
    qreal top = 0;
    // Blocks follow each other: each waits for the one before it.
    for (auto block = _blocks.begin() + 1; block != _blocks.end() && !_layoutPending; ++block) {
        (*block)->position = QPointF(_contentLeft, top);
        layOutBlock(**block, contentWidth, {});
        top += (*block)->height();
        _layoutPending = !laidOut(**block);
    }
    _showMoreRect = QRect();
    if (_collapsed && !_layoutPending) {
        const int lineTop = static_cast<int>(std::ceil(top));
        _showMoreRect =
            QRect(_contentLeft, lineTop,
                  static_cast<int>(std::ceil(metrics.horizontalAdvance(kShowMoreText.toString()))),
                  static_cast<int>(std::ceil(metrics.lineSpacing())));
        top = _showMoreRect.y() + _showMoreRect.height();
    }
    _textHeight = std::max(header.height(), top);
}

void ChatItemTest::layOutBlock(Block& block, qreal width, QTextOption::Flags flags) {
    auto& segments = block.segments;
    // The last segment ended where the shown text did: once more is shown,
    // its last line may run on.
    if (!segments.empty() && segments.back()->open &&
        (block.complete || segments.back()->next < block.length())) {
        segments.pop_back();
    }
    if (!segments.empty() && segments.back()->next >= block.length()) {
        return;
    }
    int from = segments.empty() ? 0 : segments.back()->next;
    qreal top = block.height();
    do {
        std::unique_ptr<Segment> segment = segmentOf(
            block, from,
            std::min(block.length(),
                     from + segmentCharacters(
                                width,
                                std::max<qreal>(1, QFontMetricsF(_style.font).averageCharWidth()))),
            width, flags);
        segment->top = top;
        top += segment->height;
        from = segment->next;
        segments.push_back(std::move(segment));
    } while (from < block.length() && _charactersLaidOut < _layoutBudgetEnd);
}

std::unique_ptr<ChatItemTest::Segment> ChatItemTest::segmentOf(const Block& block, int from, int to,
                                                               qreal width,
                                                               QTextOption::Flags flags) {
    if (to < block.length() && to > from + 1 && block.shown[to - 1].isHighSurrogate()) {
        --to;
    }
    const auto setText = [&block](QTextLayout& layout, int start, int end) {
        // A layout breaks lines only at line separators: the line feeds the
        // sender wrote become those (one character for one, so positions stay).
        layout.setText(
            block.shown.mid(start, end - start).replace(kLineFeed, QChar::LineSeparator));
        // Formats cost a layout more than its text and lines together: only
        // the italics that reach into it.
        const auto first =
            std::partition_point(block.italicRanges.begin(), block.italicRanges.end(),
                                 [start](const QTextLayout::FormatRange& range) {
                                     return range.start + range.length <= start;
                                 });
        QList<QTextLayout::FormatRange> italics;
        for (auto range = first; range != block.italicRanges.end() && range->start < end; ++range) {
            QTextLayout::FormatRange part = *range;
            part.start = std::max(range->start, start) - start;
            part.length = std::min(range->start + range->length, end) - start - part.start;
            italics.append(part);
        }
        if (!italics.isEmpty()) {
            layout.setFormats(italics);
        }
    };
    auto segment = std::make_unique<Segment>();
    segment->start = from;
    int end = to;
    int next = to;
    if (to < block.length()) {
        // Lines end where one layout of the whole block would end them: a
        // trial layout's last line may be cut short by the trial's end, so
        // the segment ends where that line starts, and the next begins there.
        QTextLayout trial;
        setText(trial, from, to);
        layOutLines(trial, _style.font, width, flags);
        _charactersLaidOut += to - from;
        const int lastLine = trial.lineCount() - 1;
        if (lastLine > 0 && trial.lineAt(lastLine).textStart() > 0) {
            next = from + trial.lineAt(lastLine).textStart();
            end = next;
            // A line feed at a layout's end adds an empty line after it.
            if (block.shown[end - 1] == kLineFeed) {
                --end;
            }
        }
        segment->open = false;
    } else {
        segment->open = !block.complete;
    }
    setText(segment->layout, from, end);
    const QSizeF size = layOutLines(segment->layout, _style.font, width, flags);
    _charactersLaidOut += end - from;
    segment->length = end - from;
    segment->next = next;
    segment->height = size.height();
    segment->widest = size.width();
    return segment;
}

ChatItemTest::LayoutStats ChatItemTest::layoutStats() const {
    LayoutStats stats;
    stats.charactersLaidOut = _charactersLaidOut;
    for (const auto& block : _blocks) {
        for (const auto& segment : block->segments) {
            ++stats.segments;
            stats.longestSegment = std::max(stats.longestSegment, segment->length);
            stats.lines += segment->layout.lineCount();
        }
    }
    return stats;
}

QSize ChatItemTest::sentPictureSize() const {
    const int maxWidth = std::min(floorFraction(_style.window.width(), kSentImageWidth),
                                  std::max(1, _style.width) - _contentLeft);
    const int maxHeight = floorFraction(_style.window.height(), kSentImageHeight);
    return pictureSizeOrPlaceholder(_naturalPictureSize, maxWidth, maxHeight);
}

void ChatItemTest::placePicture() {
    QSize size;
    if (_pictureFailed) {
        // Shows none.
    } else if (_pictureKind == PictureKind::Sent) {
        // Its placeholder until the picture's header is read, then the size
        // the header told, so nothing moves when the picture arrives.
        size = sentPictureSize();
    } else if (_pictureKind == PictureKind::Web && !_naturalPictureSize.isEmpty()) {
        // Until the picture's header is read, the sender's line holds its
        // place.
        // Like sent pictures, never wider than the room left in the row.
        size = boundedSize(_naturalPictureSize,
                           std::min(floorFraction(_style.window.width(), kWebImageWidth),
                                    std::max(1, _style.width) - _contentLeft),
                           floorFraction(_style.window.height(), kWebImageHeight));
    }
    _pictureRect = size.isEmpty() ? QRect() : QRect(QPoint(_contentLeft, 0), size);
    _height = static_cast<int>(
        std::ceil(std::max<qreal>(_textHeight, _pictureRect.y() + _pictureRect.height())));
}

void ChatItemTest::paint(QPainter& painter, QPoint origin, const PaintState& state) const {
    const QPalette palette = QGuiApplication::palette();
    const int selectionStart = std::min(state.selectionStart, state.selectionEnd);
    const int selectionEnd = std::max(state.selectionStart, state.selectionEnd);
    const QColor linkColour = QColor::fromRgba(kLinkColour);
    // Only the segments that reach into the painter's clip are drawn: an
    // opened message may be many screens tall.
    const std::optional<QRectF> clip =
        painter.hasClipping() ? std::optional(painter.clipBoundingRect().translated(-origin))
                              : std::nullopt;
    painter.save();
    for (const auto& block : _blocks) {
        const bool isLink = block->kind == Block::Kind::Link;
        const bool pressed = isLink && block->linkIndex == state.pressedLink;
        for (const auto& segment : block->segments) {
            const qreal top = block->position.y() + segment->top;
            if (clip && (top > clip->bottom() || top + segment->height < clip->top())) {
                continue;
            }
            const QTextLayout& layout = segment->layout;
            const QPointF at = QPointF(origin) + block->position + QPointF(0, segment->top);
            QList<QTextLayout::FormatRange> selection;
            const int segmentStart = block->start + segment->start;
            const int from = std::max(selectionStart, segmentStart);
            const int to = std::min(selectionEnd, segmentStart + segment->length);
            if (from < to) {
                QTextLayout::FormatRange range;
                range.start = from - segmentStart;
                range.length = to - from;
                range.format.setBackground(palette.brush(QPalette::Highlight));
                range.format.setForeground(palette.brush(QPalette::HighlightedText));
                selection.append(range);
            }
            if (pressed) {
                QColor behind = linkColour;
                behind.setAlpha(kPressedLinkAlpha);
                for (int i = 0; i < layout.lineCount(); ++i) {
                    painter.fillRect(block->textRect(*segment, layout.lineAt(i)).translated(origin),
                                     behind);
                }
            }
            painter.setPen(isLink ? linkColour : palette.color(QPalette::WindowText));
            layout.draw(&painter, at, selection);
            if (pressed) {
                const QFontMetricsF metrics(_style.font);
                painter.setPen(QPen(linkColour, std::max<qreal>(1, metrics.lineWidth())));
                for (int i = 0; i < layout.lineCount(); ++i) {
                    const QTextLine line = layout.lineAt(i);
                    const QRectF text = block->textRect(*segment, line).translated(origin);
                    const qreal y = at.y() + line.y() + line.ascent() + metrics.underlinePos();
                    painter.drawLine(QPointF(text.left(), y), QPointF(text.right(), y));
                }
            }
        }
    }
    if (!_showMoreRect.isEmpty()) {
        painter.setFont(_style.font);
        painter.setPen(linkColour);
        painter.drawText(_showMoreRect.translated(origin), Qt::AlignLeft | Qt::AlignVCenter,
                         kShowMoreText.toString());
    }

    if (!_pictureRect.isEmpty()) {
        const QRect target = _pictureRect.translated(origin);
        if (_picture.isNull()) {
            QColor placeholder = palette.color(QPalette::WindowText);
            placeholder.setAlpha(kPlaceholderAlpha);
            painter.fillRect(target, placeholder);
        } else {
            // Scaled once for the screen's pixels, not on every paint.
            const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
            if (_scaledPicture.size() != pixels) {
                _scaledPicture = QPixmap::fromImage(
                    _picture.size() == pixels
                        ? _picture
                        : _picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
                _scaledPicture.setDevicePixelRatio(ratio);
            }
            painter.drawPixmap(target, _scaledPicture);
        }
        if (state.picturePressed) {
            painter.fillRect(target, QColor::fromRgba(kPressedPictureShade));
        }
    }
    painter.restore();
}

ChatItemTest::Hit ChatItemTest::hitTest(QPoint point) const {
    if (_pictureRect.contains(point)) {
        // Only a sent picture opens on a click.
        return _pictureKind == PictureKind::Sent ? Hit{Hit::Kind::Picture, -1, {}} : Hit{};
    }
    if (_showMoreRect.contains(point)) {
        return Hit{Hit::Kind::ShowMore, -1, {}};
    }
    const QPointF at(point);
    for (const auto& block : _blocks) {
        for (const auto& segment : block->segments) {
            const qreal top = block->position.y() + segment->top;
            if (at.y() < top || at.y() >= top + segment->height) {
                continue;
            }
            for (int i = 0; i < segment->layout.lineCount(); ++i) {
                const QTextLine line = segment->layout.lineAt(i);
                if (!block->textRect(*segment, line).contains(at)) {
                    continue;
                }
                const int position =
                    block->start + segment->start + line.xToCursor(at.x() - block->position.x());
                if (block->kind == Block::Kind::Link) {
                    // The whole word, also when only part of it is shown.
                    const QString word =
                        _content.mid(block->piece.from, block->piece.to - block->piece.from);
                    return Hit{Hit::Kind::Link, position, word, block->linkIndex};
                }
                return Hit{Hit::Kind::Text, position, {}};
            }
        }
    }
    return {};
}

int ChatItemTest::positionAt(QPoint point) const {
    if (point.y() < 0) {
        return 0;
    }
    // Below the text shown, the rest counts as passed: a drag to the bottom
    // of a message shown in part selects all of it.
    if (point.y() >= _height || (_collapsed && point.y() >= _showMoreRect.top())) {
        return selectableLength();
    }
    // The line nearest to the point, first vertically, then horizontally:
    // beside the header the content's line at that height wins.
    const QPointF at(point);
    const Block* nearestBlock = nullptr;
    const Segment* nearestSegment = nullptr;
    QTextLine nearestLine;
    std::pair<qreal, qreal> nearestDistance;
    for (const auto& block : _blocks) {
        for (const auto& segment : block->segments) {
            const qreal top = block->position.y() + segment->top;
            // A segment wholly farther away than the nearest line has no nearer one.
            if (nearestBlock &&
                distanceOutside(at.y(), top, top + segment->height) > nearestDistance.first) {
                continue;
            }
            for (int i = 0; i < segment->layout.lineCount(); ++i) {
                const QTextLine line = segment->layout.lineAt(i);
                const QRectF text = block->textRect(*segment, line);
                const std::pair distance{distanceOutside(at.y(), text.top(), text.bottom()),
                                         distanceOutside(at.x(), text.left(), text.right())};
                if (!nearestBlock || distance < nearestDistance) {
                    nearestBlock = block.get();
                    nearestSegment = segment.get();
                    nearestLine = line;
                    nearestDistance = distance;
                }
            }
        }
    }
    if (!nearestBlock) {
        return 0;
    }
    return nearestBlock->start + nearestSegment->start +
           nearestLine.xToCursor(at.x() - nearestBlock->position.x());
}

int ChatItemTest::selectableLength() const {
    if (!_collapsed) {
        return _blocks.back()->end();
    }
    if (_fullLength < 0) {
        _fullLength = fullSelectableLength();
    }
    return _fullLength;
}

int ChatItemTest::fullSelectableLength() const {
    const QStringView content(_content);
    qsizetype length = _blocks.front()->length();
    bool first = true;
    MessagePieces walk(content);
    while (const std::optional<MessagePieces::Piece> piece = walk.next()) {
        const QStringView written = content.sliced(piece->from, piece->to - piece->from);
        length += (first ? 0 : 1) + written.size() + (piece->addedSpace ? 1 : 0);
        if (!piece->link && MessagePieces::marksItalics(written)) {
            length -= written.count(kItalicMark);
        }
        first = false;
    }
    return static_cast<int>(std::min<qsizetype>(length, INT_MAX));
}

QString ChatItemTest::selectableText() const {
    return selectedText(0, selectableLength());
}

QString ChatItemTest::selectedText(int start, int end) const {
    const int length = selectableLength();
    const qsizetype from = std::clamp(std::min(start, end), 0, length);
    const qsizetype to = std::clamp(std::max(start, end), 0, length);
    QString text;
    text.reserve(to - from);
    // Made from the item's text, not from what is shown: it may be in part.
    qsizetype at = 0;  // where the next part starts in selectableText()
    const auto take = [&](QStringView part) {
        const qsizetype partFrom = std::max(from, at);
        const qsizetype partTo = std::min(to, at + part.size());
        if (partFrom < partTo) {
            text += part.sliced(partFrom - at, partTo - partFrom);
        }
        at += part.size();
    };
    take(_blocks.front()->shown);
    if (!_pieces) {
        return text;
    }
    const QStringView content(_content);
    bool first = true;
    MessagePieces walk(content);
    for (std::optional<MessagePieces::Piece> piece = walk.next(); piece && at < to;
         piece = walk.next()) {
        if (!first) {
            take(u"\n");
        }
        first = false;
        const QStringView written = content.sliced(piece->from, piece->to - piece->from);
        if (!piece->link && MessagePieces::marksItalics(written)) {
            const qsizetype shown = written.size() - written.count(kItalicMark);
            if (at + shown <= from) {
                at += shown;
            } else {
                for (QStringView run : written.tokenize(kItalicMark)) {
                    take(run);
                }
            }
        } else {
            take(written);
        }
        if (piece->addedSpace) {
            take(u" ");
        }
    }
    return text;
}

void ChatItemTest::setPicture(const QImage& image, QSize naturalSize) {
    if (_pictureKind == PictureKind::None) {
        return;
    }
    if (image.isNull()) {
        pictureFailed();
        return;
    }
    if (_pictureKind == PictureKind::Sent && _pictureFailed) {
        // Its header told nothing (or too much): it stays without a picture.
        return;
    }
    // The image may come scaled down: the size it is shown at follows the
    // picture's own size and the window. A sent picture's header told it.
    if (_pictureKind == PictureKind::Web || _naturalPictureSize.isEmpty()) {
        _naturalPictureSize = naturalSize.isValid() ? naturalSize : image.size();
    }
    _picture = image;
    _scaledPicture = QPixmap();
    _pictureFailed = false;
    _pictureChanged = true;
}

void ChatItemTest::setPictureHeader(const PictureHeader& header) {
    if (_pictureKind == PictureKind::None) {
        return;
    }
    if (!header.decodable()) {
        pictureFailed();
        return;
    }
    _naturalPictureSize = header.size;
    _pictureChanged = true;
}

void ChatItemTest::pictureFailed() {
    _picture = QImage();
    _scaledPicture = QPixmap();
    _pictureFailed = true;
    _pictureChanged = true;
}
