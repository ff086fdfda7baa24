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
#include <cmath>
#include <utility>

#include "data/chat_item.h"
#include "platform/picture_decoder.h"

namespace {

// A word holding this anywhere is a link; a text starting with it may be the
// address of a picture.
constexpr QStringView kAddressMark = u"http";
constexpr QChar kItalicMark = u'*';
constexpr QChar kWordSeparator = u' ';
constexpr QLatin1StringView kHeaderEnd(": ");
constexpr QStringView kPictureSuffixes[] = {u".jpg", u".jpeg", u".png"};

// However long the sender's name, the content keeps this many average
// characters of room beside it (or half a narrow row): the name wraps instead.
constexpr int kContentMinimumCharacters = 12;

// Press feedback: the link's colour behind a pressed link, a shade over a
// pressed picture.
constexpr int kPressedLinkAlpha = 0x40;
constexpr QRgb kPressedPictureShade = 0x60000000;
constexpr int kPlaceholderAlpha = 0x30;

bool isLinkWord(QStringView word) {
    return word.contains(kAddressMark);
}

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

}  // namespace

// A line-wrapped piece of the item: the header, a text block or a link.
struct ChatItemTest::Block {
    enum class Kind { Header, Text, Link };

    // A layout breaks lines only at line separators: the line feeds the
    // sender wrote become those (one character for one, so positions stay).
    Block(Kind kind, const QString& text, int start) : kind(kind), start(start) {
        layout.setText(QString(text).replace(u'\n', QChar::LineSeparator));
    }
    // The block's text as written.
    QString text() const { return layout.text().replace(QChar::LineSeparator, u'\n'); }
    // A block of text with its italics marked by asterisks.
    static std::unique_ptr<Block> textBlock(const QString& marked, int start) {
        QString shown;
        QList<QTextLayout::FormatRange> italics;
        for (const Run& run : _italicise(marked)) {
            if (run.italic && !run.text.isEmpty()) {
                QTextLayout::FormatRange range;
                range.start = static_cast<int>(shown.size());
                range.length = static_cast<int>(run.text.size());
                range.format.setFontItalic(true);
                italics.append(range);
            }
            shown += run.text;
        }
        auto block = std::make_unique<Block>(Kind::Text, shown, start);
        // Formats cost a layout more than its text and lines together.
        if (!italics.isEmpty()) {
            block->layout.setFormats(italics);
        }
        return block;
    }

    int length() const { return static_cast<int>(layout.text().size()); }
    int end() const { return start + length(); }
    // Where line's text lies, relative to the item.
    QRectF textRect(const QTextLine& line) const {
        return line.naturalTextRect().translated(position);
    }

    const Kind kind;
    const int start;  // in selectableText()
    int linkIndex = -1;
    QPointF position;  // of the top-left corner, relative to the item
    QTextLayout layout;
};

ChatItemTest::ChatItemTest(const ChatItem& item) {
    _blocks.push_back(std::make_unique<Block>(Block::Kind::Header, item.userName + kHeaderEnd, 0));
    if (item.type == ChatItem::kText) {
        const QString text = item.content.toString();
        if (isWebImageText(text)) {
            _pictureKind = PictureKind::Web;
            _webAddress = QUrl(text);
            return;
        }
        // The header and the first piece share a line: no break between them.
        int start = _blocks.front()->length();
        int links = 0;
        for (const Piece& piece : splitText(text)) {
            if (piece.kind == Piece::Kind::Link) {
                auto& link = _blocks.emplace_back(
                    std::make_unique<Block>(Block::Kind::Link, piece.text, start));
                link->linkIndex = links++;
            } else {
                _blocks.push_back(Block::textBlock(piece.text, start));
            }
            start = _blocks.back()->end() + 1;
        }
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
    if (!text.contains(kAddressMark)) {
        return {Piece{Piece::Kind::Text, text}};
    }
    std::vector<Piece> pieces;
    QString gathered;
    for (QStringView word : QStringView(text).tokenize(kWordSeparator)) {
        if (isLinkWord(word)) {
            if (!gathered.isEmpty()) {
                pieces.push_back(Piece{Piece::Kind::Text, std::exchange(gathered, {})});
            }
            pieces.push_back(Piece{Piece::Kind::Link, word.toString()});
        } else {
            gathered += word;
            gathered += kWordSeparator;
        }
    }
    if (!gathered.isEmpty()) {
        pieces.push_back(Piece{Piece::Kind::Text, gathered});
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
        } else if (!text.contains(kAddressMark)) {
            content = linesOf(text.size()) * line;
        } else {
            qreal lines = 0;
            qsizetype gathered = 0;
            for (QStringView word : QStringView(text).tokenize(kWordSeparator)) {
                if (isLinkWord(word)) {
                    lines += gathered > 0 ? linesOf(gathered) : 0;
                    gathered = 0;
                    lines += linesOf(word.size());
                } else {
                    gathered += word.size() + 1;
                }
            }
            lines += gathered > 0 ? linesOf(gathered) : 0;
            content = lines * line;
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

int ChatItemTest::layout(const Style& style) {
    const bool styleChanged = !_laidOut || !(style == _style);
    if (!styleChanged && !_pictureChanged) {
        return _height;
    }
    if (styleChanged) {
        _style = style;
        layOutText();
    }
    placePicture();
    _laidOut = true;
    _pictureChanged = false;
    return _height;
}

void ChatItemTest::layOutText() {
    const qreal rowWidth = std::max(1, _style.width);
    const qreal character = std::max<qreal>(1, QFontMetricsF(_style.font).averageCharWidth());
    // The header's width counts its closing space: the content starts after it.
    const QSizeF header =
        layOutLines(_blocks.front()->layout, _style.font, headerRoom(rowWidth, character),
                    QTextOption::IncludeTrailingSpaces);
    _contentLeft = static_cast<int>(std::ceil(header.width()));
    const qreal contentWidth = std::max<qreal>(1, rowWidth - _contentLeft);
    qreal top = 0;
    for (auto block = _blocks.begin() + 1; block != _blocks.end(); ++block) {
        (*block)->position = QPointF(_contentLeft, top);
        top += layOutLines((*block)->layout, _style.font, contentWidth).height();
    }
    _textHeight = std::max(header.height(), top);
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
    painter.save();
    for (const auto& block : _blocks) {
        const QPointF at = QPointF(origin) + block->position;
        QList<QTextLayout::FormatRange> selection;
        const int from = std::max(selectionStart, block->start);
        const int to = std::min(selectionEnd, block->end());
        if (from < to) {
            QTextLayout::FormatRange range;
            range.start = from - block->start;
            range.length = to - from;
            range.format.setBackground(palette.brush(QPalette::Highlight));
            range.format.setForeground(palette.brush(QPalette::HighlightedText));
            selection.append(range);
        }
        const bool isLink = block->kind == Block::Kind::Link;
        const bool pressed = isLink && block->linkIndex == state.pressedLink;
        if (pressed) {
            QColor behind = linkColour;
            behind.setAlpha(kPressedLinkAlpha);
            for (int i = 0; i < block->layout.lineCount(); ++i) {
                painter.fillRect(block->textRect(block->layout.lineAt(i)).translated(origin),
                                 behind);
            }
        }
        painter.setPen(isLink ? linkColour : palette.color(QPalette::WindowText));
        block->layout.draw(&painter, at, selection);
        if (pressed) {
            const QFontMetricsF metrics(_style.font);
            painter.setPen(QPen(linkColour, std::max<qreal>(1, metrics.lineWidth())));
            for (int i = 0; i < block->layout.lineCount(); ++i) {
                const QTextLine line = block->layout.lineAt(i);
                const QRectF text = block->textRect(line).translated(origin);
                const qreal y = origin.y() + block->position.y() + line.y() + line.ascent() +
                                metrics.underlinePos();
                painter.drawLine(QPointF(text.left(), y), QPointF(text.right(), y));
            }
        }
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
    const QPointF at(point);
    for (const auto& block : _blocks) {
        for (int i = 0; i < block->layout.lineCount(); ++i) {
            const QTextLine line = block->layout.lineAt(i);
            if (!block->textRect(line).contains(at)) {
                continue;
            }
            const int position = block->start + line.xToCursor(at.x() - block->position.x());
            if (block->kind == Block::Kind::Link) {
                return Hit{Hit::Kind::Link, position, block->text(), block->linkIndex};
            }
            return Hit{Hit::Kind::Text, position, {}};
        }
    }
    return {};
}

int ChatItemTest::positionAt(QPoint point) const {
    if (point.y() < 0) {
        return 0;
    }
    if (point.y() >= _height) {
        return selectableLength();
    }
    // The line nearest to the point, first vertically, then horizontally:
    // beside the header the content's line at that height wins.
    const QPointF at(point);
    const Block* nearestBlock = nullptr;
    QTextLine nearestLine;
    std::pair<qreal, qreal> nearestDistance;
    for (const auto& block : _blocks) {
        for (int i = 0; i < block->layout.lineCount(); ++i) {
            const QTextLine line = block->layout.lineAt(i);
            const QRectF text = block->textRect(line);
            const std::pair distance{distanceOutside(at.y(), text.top(), text.bottom()),
                                     distanceOutside(at.x(), text.left(), text.right())};
            if (!nearestBlock || distance < nearestDistance) {
                nearestBlock = block.get();
                nearestLine = line;
                nearestDistance = distance;
            }
        }
    }
    if (!nearestBlock) {
        return 0;
    }
    return nearestBlock->start + nearestLine.xToCursor(at.x() - nearestBlock->position.x());
}

int ChatItemTest::selectableLength() const {
    return _blocks.back()->end();
}

QString ChatItemTest::selectableText() const {
    QString text;
    text.reserve(selectableLength());
    for (const auto& block : _blocks) {
        if (block->start > text.size()) {
            text += u'\n';
        }
        text += block->text();
    }
    return text;
}

QString ChatItemTest::selectedText(int start, int end) const {
    const int length = selectableLength();
    const int from = std::clamp(std::min(start, end), 0, length);
    const int to = std::clamp(std::max(start, end), 0, length);
    return selectableText().mid(from, to - from);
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
