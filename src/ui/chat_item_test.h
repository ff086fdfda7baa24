#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

#include "platform/picture_decoder.h"
#include "ui/message_pieces.h"

class ChatItem;
class QPainter;

// What one item looks like on screen, made once per item and kept while the
// item is held: the sender's name and ": ", then the content (text blocks
// with italics, links each on a line of their own, a picture loaded from a
// web address, or a picture sent as bytes). It is a rendering, not a widget:
// the message list's row widgets paint it and ask it what lies under the
// pointer, so only the rows in view need widgets.
//
// Holds copies of what it draws (texts share their data with the item), never
// the item itself.
//
// Text of any length and shape costs time in proportion to what is shown:
// a long message shows its first step (kShownCharacters of its text, or
// kShownLines lines, whichever ends first) and then "Show more", which shows
// one step more each time. Blocks are laid out in segments of a bounded
// number of characters whose lines end exactly where one layout of the whole
// block would end them, so a word of a megabyte costs what its shown lines
// cost. Selection and copying always reach over the whole text.
class ChatItemTest {
  public:
    // Everything the layout depends on besides the item.
    struct Style {
        QFont font;
        int width = 0;  // the room for header and content, in pixels
        QSize window;   // the window's size: pictures are bounded by it
        bool operator==(const Style&) const = default;
    };

    // One run of a text block.
    struct Run {
        QString text;
        bool italic = false;
        bool operator==(const Run&) const = default;
    };

    // One piece of a text message: a text block or a link word.
    struct Piece {
        enum class Kind { Text, Link };
        Kind kind = Kind::Text;
        QString text;
        bool operator==(const Piece&) const = default;
    };

    enum class PictureKind { None, Web, Sent };

    // What lies under a point of the item.
    struct Hit {
        enum class Kind { Nothing, Text, Link, Picture, ShowMore };
        Kind kind = Kind::Nothing;
        int position = -1;    // Text and Link: the character offset (see selectableText)
        QString link;         // Link: the word as written
        int linkNumber = -1;  // Link: its place among the item's links, from 0
    };

    // Per-paint state that belongs to the row, not to the item.
    struct PaintState {
        int selectionStart = 0;  // [start, end) over selectableText(); empty: none
        int selectionEnd = 0;
        int pressedLink = -1;  // the link (by order of appearance) drawn pressed
        bool picturePressed = false;
    };

    // The link colour, opaque ARGB: the blue of 0xFF3562CB (CIE hue -70°,
    // chroma 63) at L* 61, 4.6:1 on the message list, where that darker
    // tone read at 2.6:1.
    static constexpr unsigned kLinkColour = 0xFF6E8CFC;
    // Bounds of pictures as fractions of the window's width and height.
    static constexpr double kWebImageWidth = 0.5;
    static constexpr double kWebImageHeight = 0.6;
    static constexpr double kSentImageWidth = 0.8;
    static constexpr double kSentImageHeight = 0.4;
    // One step of a long message: this many characters of its text (as
    // written), or this many line breaks (written ones, and those before
    // each link and the block after it), whichever comes first.
    static constexpr int kShownCharacters = 16 * 1024;
    static constexpr int kShownLines = 200;
    // Below a message shown in part.
    static constexpr QStringView kShowMoreText = u"Show more";

    // What laying out cost, to check it stays bounded.
    struct LayoutStats {
        int segments = 0;        // the text layouts held now
        int longestSegment = 0;  // the most characters in one of them
        int lines = 0;
        qint64 charactersLaidOut = 0;  // by every layout since the item was made
    };

    explicit ChatItemTest(const ChatItem& item);
    ~ChatItemTest();
    ChatItemTest(const ChatItemTest&) = delete;
    ChatItemTest& operator=(const ChatItemTest&) = delete;

    // True when text names a picture file: it ends with ".jpg", ".jpeg" or
    // ".png", lower case only.
    static bool _isImageFile(const QString& text);
    // The runs of one block of text: split at every "*"; with fewer than two
    // asterisks the whole text upright, else the pieces alternate upright
    // and italic, starting upright, asterisks dropped.
    static std::vector<Run> _italicise(const QString& text);
    // How a text message is shown: a web image address (starts with "http"
    // and names a picture file) gives no pieces and webImageAddress() holds;
    // a text containing "http" is split at single spaces into text blocks and
    // link words; any other text is one text block.
    static std::vector<Piece> splitText(const QString& text);
    // True when a text message shows as a picture loaded from the address
    // it holds.
    static bool isWebImageText(const QString& text);

    // A height for a row not yet laid out, good enough to place it in the
    // scroll range; made without building a view (cheap, no text shaping).
    // A picture's size is never read here: made, when given, tells what its
    // header said, else the picture's placeholder holds its place.
    static int estimateHeight(const ChatItem& item, const Style& style,
                              const ChatItemTest* made = nullptr);

    // Lays the item out for the style and returns its height in pixels.
    // Nothing is redone when the style is the one of the last call, unless the
    // picture arrived or failed or the steps shown changed since; more steps
    // lay out only what they add. One call lays out a bounded amount of text
    // (a step and a half): what is left, after a new style for a message
    // opened many steps, waits for the next calls (layoutPending()).
    int layout(const Style& style);
    // Part of the text shown is not laid out yet: lay out again, later.
    bool layoutPending() const { return _layoutPending; }
    // How many steps of a long text are shown from the next layout on (at
    // least 1, the default).
    void setShownSteps(int steps);
    int shownSteps() const { return _shownSteps; }
    // True when part of the text is not shown: "Show more" is.
    bool isCollapsed() const { return _collapsed; }
    // Where "Show more" lies, relative to the item (empty when it does not).
    QRect showMoreRect() const { return _showMoreRect; }
    LayoutStats layoutStats() const;
    int height() const { return _height; }

    // Draws the item with its top-left corner at origin, as last laid out.
    void paint(QPainter& painter, QPoint origin, const PaintState& state) const;

    // What lies at point, relative to the item's top-left corner.
    Hit hitTest(QPoint point) const;
    // The character offset in selectableText() nearest to point, for drag
    // selection: above the item 0, below it the end.
    int positionAt(QPoint point) const;
    // Header, blocks and links as one text: the header runs straight into the
    // first block or link (they share a line on screen), and the blocks and
    // links after it are separated by "\n". "bob: see \nhttp://x.org\nnow "
    QString selectableText() const;
    // The part [start, end) of selectableText(), clamped; start and end may
    // come in either order.
    QString selectedText(int start, int end) const;
    // The length of selectableText(), without making it.
    int selectableLength() const;

    // The picture this item shows, if any, and where it comes from.
    PictureKind pictureKind() const { return _pictureKind; }
    QUrl webImageAddress() const { return _webAddress; }
    QByteArray sentImageBytes() const { return _sentBytes; }
    // The picture's header was read (on a worker, once per item revision):
    // a picture that is not decodable() fails, any other takes its natural
    // size from it. Until then a sent picture holds a bounded placeholder's
    // place. The height may change: lay out again.
    void setPictureHeader(const PictureHeader& header);
    bool pictureSizeKnown() const { return !_naturalPictureSize.isEmpty(); }
    // The picture arrived (decoded, possibly scaled down); naturalSize is
    // its own size (invalid: the header's, else the image's). The height may
    // change: lay out again.
    void setPicture(const QImage& image, QSize naturalSize = QSize());
    // The picture cannot be shown: the item shows none.
    void pictureFailed();
    bool pictureFailedToLoad() const { return _pictureFailed; }
    // Where the picture is drawn, relative to the item (empty when none).
    QRect pictureRect() const { return _pictureRect; }

  private:
    struct Segment;
    struct Block;

    // Makes the text blocks of the first _shownSteps steps, adding to those
    // made for fewer steps.
    void showContent();
    // Lays out what is not laid out yet of the header and the text blocks
    // for _style.
    void layOutText();
    void layOutBlock(Block& block, qreal width, QTextOption::Flags flags);
    std::unique_ptr<Segment> segmentOf(const Block& block, int from, int to, qreal width,
                                       QTextOption::Flags flags);
    // Places the picture (or its placeholder) right of the header and sets
    // the height.
    void placePicture();
    // The size a sent picture takes for _style: from its header, or its
    // placeholder's while the header is being read.
    QSize sentPictureSize() const;
    int fullSelectableLength() const;

    PictureKind _pictureKind = PictureKind::None;
    QUrl _webAddress;
    QByteArray _sentBytes;
    QSize _naturalPictureSize;  // from the header, once read
    QImage _picture;
    mutable QPixmap _scaledPicture;
    bool _pictureFailed = false;
    QRect _pictureRect;

    std::vector<std::unique_ptr<Block>> _blocks;  // header first
    QString _content;                             // a text message's text
    std::optional<MessagePieces> _pieces;         // over _content, as far as shown
    std::optional<MessagePieces::Piece> _nextPiece;
    int _shownSteps = 1;
    int _contentSteps = 0;  // the steps the blocks were made for
    qint64 _lineBreaksShown = 0;
    bool _collapsed = false;
    QRect _showMoreRect;
    mutable int _fullLength = -1;  // of selectableText(), once asked for
    qint64 _charactersLaidOut = 0;
    qint64 _layoutBudgetEnd = 0;  // of _charactersLaidOut, for this call
    bool _layoutPending = false;
    Style _style;
    bool _laidOut = false;
    bool _pictureChanged = false;  // since the last layout
    int _contentLeft = 0;          // where the content starts: right of the header
    qreal _textHeight = 0;         // of the header and the text blocks
    int _height = 0;
};
